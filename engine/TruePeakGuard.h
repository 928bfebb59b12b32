#pragma once

#include "GuardGainComputer.h"
#include "TruePeakDetector.h"

#include <vector>

// Stereo-linked lookahead limiter at the base rate that holds the output's true peak at the ceiling.
// Becomes a plain delay when quiet or when DELTA is on. Allocates only in prepare.
class TruePeakGuard
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;
    void configure (double ceilingDb) noexcept;

    // One base-rate sample pair, in place. A mono caller passes the same sample twice.
    void process (double& left, double& right, bool delta) noexcept;

    // Lookahead W in samples (1.5 ms, at least 8, even) and the detectors' own delay;
    // the guard delays audio by their sum.
    int maxLookahead() const noexcept          { return lookahead; }
    int guardDetectorDelay() const noexcept    { return detectorDelay; }

    // Last gain applied (1 on the plain-delay path).
    double getLastGain() const noexcept        { return lastGain; }
    bool isPlainDelay() const noexcept         { return lastWasPlainDelay; }

private:
    // Samples without reduction (3W + 2) after which the gain computer may rest and the plain
    // delay may take over.
    int settleLength() const noexcept           { return 3 * lookahead + 2; }
    // Quiet samples needed before the plain delay: the detectors' own history must be quiet too.
    int quietRunLength() const noexcept;

    // Thresholds and release that follow from the ceiling and the sample rate.
    void applyCeiling() noexcept;
    void restGainComputer() noexcept;
    double neededGain (TruePeakDetector& detector, double sample, bool delta) noexcept;
    // Writes the pair into the delay lines and replaces it with the pair leaving them.
    void delay (double& left, double& right) noexcept;

    double sampleRate = 48000.0;
    double ceilingLinear = 1.0;
    double quietLevel = 0.398;
    double releaseCoefficient = 0.0;
    int lookahead = 72, detectorDelay = 35;
    TruePeakDetector detectors[2];
    GuardGainComputer gainComputer;
    std::vector<double> delayLines[2];
    int delayLength = 108;
    int delayIndex = 0;
    int quietCount = 0, noReductionCount = 0;
    bool detectorsNeedPriming = false, gainComputerIdle = true;
    double lastGain = 1.0;
    bool lastWasPlainDelay = false;
};
