#pragma once

// Inter-sample peak detector: a 64-tap half-sample interpolator (first stage, on at or below
// 100 kHz) followed by 16-tap fractional-delay phases and a parabolic refinement between points.
// Float arithmetic with contiguous dot products: every ring stores each sample twice.
// Shared by the meters and the true-peak guard. Never allocates.
class TruePeakDetector
{
public:
    static constexpr int taps = 64;          // N
    static constexpr int maxTaps = 256;      // storage
    static constexpr int secondTaps = 16;
    static constexpr int maxPhases = 4;

    void prepare (double sampleRate) noexcept;
    void clear() noexcept;

    // Feeds one base-rate sample and raises peak to the largest magnitude found for that step.
    void push (float x, float& peak) noexcept;

    // Plain-delay use by the guard: keeps the input history current without searching for peaks.
    void store (float x) noexcept;

    // Rebuilds the second stage from the last eight first-stage inputs after store() calls,
    // so a return to push() is seamless.
    void prime() noexcept;

    void setIdleThreshold (float t) noexcept   { idleThreshold = t; }
    float getIdleThreshold() const noexcept    { return idleThreshold; }
    bool isFirstStageOn() const noexcept       { return firstStageOn; }
    int getNumPhases() const noexcept          { return phases; }

    // Delay, in base-rate samples, between a sample entering and its peak being found.
    int getDelay() const noexcept              { return firstStageOn ? taps / 2 + 3 : 7; }

private:
    void feedSecondStage (float v, float& peak) noexcept;
    void refine (float v, float& peak) noexcept;
    float firstStageMid (int start) const noexcept;

    bool firstStageOn = true;
    int phases = 4;

    alignas (32) float firstCoefficients[maxTaps] {};
    alignas (32) float secondCoefficients[maxPhases][secondTaps] {};
    alignas (32) float firstRing[2 * maxTaps] {};
    alignas (32) float secondRing[2 * secondTaps] {};
    int firstPos = 0, secondPos = 0;

    float previousPoint = 0.0f, pointBefore = 0.0f;
    float idleThreshold = 0.0f;
    int idleCount = 0;
};
