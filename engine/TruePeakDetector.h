#pragma once

// Inter-sample peak detector of the true-peak guard: a 160-tap half-sample interpolator (least-
// squares fit with 120 taps before the point and 40 after, accurate to 0.005 up to 0.485 of the
// sample rate at the latency of 40; the guard feeds it audio with nothing above that) followed by
// 16-tap fractional-delay phases and a parabolic refinement between points. Float arithmetic with
// contiguous dot products (SSE2, or AVX2+FMA where the processor has it). Never allocates after its
// first prepare.
class TruePeakDetector
{
public:
    static constexpr int taps = 160;         // N
    static constexpr int futureTaps = 40;    // of them, samples after the interpolated point
    static constexpr int maxTaps = 256;      // storage
    static constexpr int secondTaps = 16;
    static constexpr int maxPhases = 4;

    // Inputs the detector remembers: store() this many to give it a whole history.
    static constexpr int storedInputs = taps + 8;

    void prepare (double sampleRate) noexcept;
    void clear() noexcept;

    // Feeds one base-rate sample and raises peak to the largest magnitude found for that step.
    void push (float x, float& peak) noexcept;

    // push() for numSamples samples in a row: found[i] is the largest magnitude found for step i
    // (from 0) and standard[i] the standardReading() after it. The same results as push() one at
    // a time; the first stage runs two steps at once.
    void pushRun (const float* x, int numSamples, float* found, float* standard) noexcept;

    // Plain-delay use by the guard: keeps the input history current without searching for peaks.
    void store (float x) noexcept;

    // Rebuilds the second stage from the last eight first-stage inputs after store() calls,
    // so a return to push() is seamless.
    void prime() noexcept;

    // AVX2+FMA for both stages where the processor has it (the default), decided in prepare();
    // false keeps the SSE2 baseline. Their readings differ only by float rounding.
    void allowWideKernels (bool allowed) noexcept  { wideAllowed = allowed; }
    bool usesWideKernels() const noexcept          { return wide; }

    void setIdleThreshold (float t) noexcept   { idleThreshold = t; }
    float getIdleThreshold() const noexcept    { return idleThreshold; }
    int getNumPhases() const noexcept          { return phases; }

    // Delay, in base-rate samples, between a sample entering and its peak being found.
    static constexpr int getDelay() noexcept   { return futureTaps + 3; }

    // The BS.1770-4 meter's reading (its four interpolated points, Bs1770TruePeakDetector) of the
    // stretch the last push() examined, from the input history; valid after push() or prime().
    float standardReading() const noexcept;

private:
    // prime() rebuilds this many first-stage outputs, so the first ring keeps that many samples
    // beyond the N its dot product reads: every rebuilt window is then the one push() had seen.
    static constexpr int primedInputs = 8;
    static constexpr int firstRingLength = taps + primedInputs;
    static_assert (firstRingLength == storedInputs, "store() fills the whole first ring");
    static constexpr int idleRunLength = 16;
    static constexpr int countLimit = 1 << 30;

    // Start of the N-sample window whose newest sample sits at ring position writePosition.
    static int firstStageWindowStart (int writePosition) noexcept;
    void writeFirstStage (float x) noexcept;
    // push() on the AVX2+FMA kernels; kept apart so the baseline's code stays as compact as before.
    void pushWide (float x, float& peak) noexcept;
    // Two steps of pushRun() on the baseline kernels, their first-stage dot products computed together.
    void pushPair (float x0, float x1, float* found, float* standard) noexcept;
    // pushRun() on the wide kernels, up to maxRunSteps steps: the first stage for every step
    // (two at a time), then the second stage over all of them with its state held in registers.
    void pushRunWide (const float* x, int numSamples, float* found, float* standard) noexcept;
    static constexpr int maxRunSteps = 64;
    float runPoints[maxRunSteps] {}, runMids[maxRunSteps] {};
    // The baseline second stage for one step's two points; returns peak raised by what it finds.
    float secondStage (float point, float mid, float peak) noexcept;
    // Mid value of the window at start, whose newest four samples are read from newestFour.
    float firstStageMid (int start, const float* newestFour) const noexcept;

    static constexpr int phases = maxPhases;

    alignas (32) float firstCoefficients[maxTaps] {};
    // Row k: the 16-tap filter for phase k/P, reversed; row 0 (phase 0) stays unused.
    alignas (32) float secondCoefficients[maxPhases][secondTaps] {};
    // Each sample at pos and pos + length, so any window of the last samples is contiguous.
    alignas (32) float firstRing[2 * maxTaps] {};
    int firstPos = 0;
    // The newest four inputs again, written as one vector: push() reads them from here because
    // a vector read of floats stored one by one just before would stall the CPU.
    alignas (16) float newestInputs[4] {};
    // The last 16 points, oldest first. Shifted as whole vectors rather than kept as a ring,
    // for the same reason.
    alignas (32) float secondHistory[secondTaps] {};

    float previousPoint = 0.0f, pointBefore = 0.0f;
    float idleThreshold = 0.0f;
    int idleCount = 0;
    bool wideAllowed = true, wide = false;
};
