#pragma once

#include "TruePeakKernels.h"

namespace krel
{
// Inter-sample peak detector of the true-peak guard, for a stereo pair. A 160-tap half-sample
// interpolator (least-squares fit with 120 taps before the point and 40 after, accurate to 0.005 up
// to 0.485 of the sample rate at the latency of 40; the guard feeds it audio with nothing above
// that), run as a two-parallel fast FIR over pairs of frames, gives two points a sample; 16-tap
// fractional-delay filters put three more between each point and the next, and a parabola through
// every three consecutive values refines the peaks between them. Alongside, the BS.1770-4 meter's
// own reading of the same stretch, so the guard holds what a compliant meter shows as well.
//
// Works on runs of samples, both channels together (TruePeakKernels): a reading is the same bits
// whatever the run lengths and on either kernel set. Never allocates.
class TruePeakDetector
{
public:
    static constexpr int taps = TruePeakKernels::firstTaps;   // N
    static constexpr int futureTaps = 40;    // of them, samples after the interpolated point
    static constexpr int secondTaps = TruePeakKernels::secondTaps;
    static constexpr int phases = 4;         // positions between consecutive points: the point and three
    static constexpr int maxRun = 64;        // samples a pushRun() takes at once (longer ones are split)

    // Inputs the detector remembers: store() this many to give it a whole history.
    static constexpr int storedInputs = taps + 8;

    void prepare (double sampleRate) noexcept;
    void clear() noexcept;

    // Feeds numSamples stereo samples (frames: left, right interleaved) and writes, for each step,
    // the largest magnitude either channel reads for it: the interpolated peaks and the BS.1770-4
    // meter's four points.
    void pushRun (const float* frames, int numSamples, float* peaks) noexcept;

    // Plain-delay use by the guard: keeps the input history current without searching for peaks.
    void store (float left, float right) noexcept;

    // After store() calls: rebuilds the points from the input history, so the readings that follow
    // are those of a detector that pushed all along.
    void prime() noexcept;

    // AVX2 where the processor has it (the default), decided in prepare(); false keeps the SSE2
    // baseline. Both give the same bits.
    void allowWideKernels (bool allowed) noexcept  { wideAllowed = allowed; }
    bool usesWideKernels() const noexcept          { return kernels != nullptr && kernels->wide; }

    // Delay, in samples, between a sample entering and the step whose reading covers its peak.
    static constexpr int getDelay() noexcept   { return futureTaps + 3; }

private:
    // Points examined lag the newest by this many (the phase filters reach that far ahead).
    static constexpr int examineLag = secondTaps / 2;
    // Points kept before a run: the phase filters of the point before the first examined one reach back this far.
    static constexpr int pointHistory = secondTaps;
    // The BS.1770-4 window ends this many samples before the newest, lined up with the examined points.
    static constexpr int standardLag = futureTaps + 3 - TruePeakKernels::standardTaps / 2 + 1;
    // Room past the newest value for the kernels' reads beyond the end.
    static constexpr int slack = 32;

    // One more than the history: the input moves by whole pairs of frames, so a frame's place in
    // its pair (which decides how its interpolation is computed) never depends on the run lengths.
    static constexpr int inputCapacity = storedInputs + 1 + maxRun;   // frames
    static_assert (storedInputs % 2 == 0, "pairs of frames start at even places");
    static constexpr int pointCapacity = pointHistory + 2 * maxRun;   // points (two a sample)
    // Pairs of frames a run's interpolations reach: the one before its first frame's and its own.
    static constexpr int runPairs = maxRun / 2 + 2;

    void appendInput (const float* frames, int count) noexcept;
    // The sums of the complete pairs of frames from the one holding frame `fromFrame` on.
    void updatePairSums (int fromFrame) noexcept;
    // Makes room for `count` more points, keeping the last pointHistory.
    void reservePoints (int count) noexcept;
    // The two points (the sample at age futureTaps and the half-sample interpolation after it) of
    // `count` steps whose newest inputs are the frames from `firstFrame` on, written from point `at`.
    void computePoints (int firstFrame, int count, int at) noexcept;
    void runSteps (const float* frames, int numSamples, float* peaks) noexcept;

    const TruePeakKernels* kernels = nullptr;
    bool wideAllowed = true;

    // The interpolator's two-parallel form (TruePeakKernels::PairStage and SumStage).
    alignas (32) float pairCoefficients[8 * TruePeakKernels::firstHalf] {};
    alignas (32) float sumCoefficients[TruePeakKernels::firstHalf] {};
    // Phases 1/4, 2/4, 3/4 between a point and the next, folded on their symmetry.
    TruePeakKernels::PhaseCoefficients phaseCoefficients {};
    const float* standardCoefficients[4] {};

    // Interleaved frames, oldest first; the newest at inputCount - 1.
    alignas (32) float input[2 * inputCapacity + slack] {};
    int inputCount = 0;
    // Per pair of input frames (the frames at 2p and 2p + 1), their sum: left, right.
    alignas (32) float pairSums[inputCapacity + slack] {};
    // Interleaved points, two a step, oldest first; the newest at pointCount - 1.
    alignas (32) float points[2 * pointCapacity + slack] {};
    int pointCount = 0;

    // A run's scratch: its interpolations' parts (A and B of each pair, C of each pair whose odd frame
    // it holds), its points' phases (from one point before the first examined), what was found
    // around each examined point and the standard readings.
    alignas (32) float pairParts[4 * runPairs + slack] {};
    alignas (32) float sumParts[2 * runPairs + slack] {};
    alignas (32) float phaseValues[3][2 * (2 * maxRun + 1) + slack] {};
    alignas (32) float found[4 * maxRun + slack] {};
    alignas (32) float standard[2 * maxRun + slack] {};
};
} // namespace krel
