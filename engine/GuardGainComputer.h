#pragma once

#include "SlidingMaximum.h"

#include <vector>

// Gain curve of the true-peak guard: sliding minimum of the needed gain over the lookahead window,
// instant attack, one-pole release, then two moving averages of half the window each.
class GuardGainComputer
{
public:
    // Allocates; window W is even and >= 8.
    void prepare (int window);
    void reinitialise() noexcept;

    // Returns the gain to apply for this sample.
    double process (double neededGain, double releaseCoefficient) noexcept;

    // The same for a caller that knows the window's minimum needed gain itself (one whose needs
    // are only ever 0 or 1 can count samples instead of keeping a queue).
    double smooth (double windowMinimum, double releaseCoefficient) noexcept;

    double getSmoothedGain() const noexcept { return smoothedGain; }

private:
    int window = 8, half = 4;
    double inverseHalf = 0.25; // multiplying is much cheaper than dividing on every sample
    // The window's minimum need, as the maximum of the needs negated (negation is exact).
    SlidingMaximum negatedNeeds;
    double smoothedGain = 1.0;
    std::vector<double> firstRing, secondRing;
    int averageIndex = 0;
    double firstSum = 0.0, secondSum = 0.0;
    // Calls in a row that held the smoothed gain at exactly 1. After W of them both rings hold one
    // value each and the sums no longer move: every further call at 1 returns restingGain, so it
    // is returned without the work (the ring index does not matter while the rings are uniform).
    int unityRun = 0;
    double restingGain = 1.0;
};
