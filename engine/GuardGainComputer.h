#pragma once

#include "SlidingMaximum.h"

#include <vector>

// Gain curves of the true-peak guard, one for the whole signal and one for its band near half the
// sample rate: for each, the minimum of the needed gain over the lookahead window, instant attack,
// one-pole release, then two moving averages of half the window each. The two curves share every
// step, so they run side by side in the two lanes of one SSE2 register; each lane computes what
// the same steps in plain double arithmetic give, bit for bit.
class GuardGainComputer
{
public:
    // Allocates; window W is even and >= 8.
    void prepare (int window);
    void reinitialise() noexcept;

    struct Gains
    {
        double gain = 1.0;
        double bandGain = 1.0;
    };

    // The gains to apply for this sample, given the signal's needed gain and whether the band
    // must go. The band's needs are 0 or 1, so its window minimum is 0 while a need lies within
    // the window: a count of samples since the last one stands in for its queue.
    Gains process (double neededGain, bool bandNeeded, double releaseCoefficient) noexcept;

private:
    int window = 8, half = 4;
    double inverseHalf = 0.25; // multiplying is much cheaper than dividing on every sample
    // The window's minimum need, as the maximum of the needs negated (negation is exact).
    SlidingMaximum negatedNeeds;
    int samplesSinceBandNeeded = 0;
    // Per lane (signal, band): the smoothed gain, the moving averages' rings (interleaved by lane)
    // and their sums.
    alignas (16) double smoothed[2] { 1.0, 1.0 };
    alignas (16) double firstSum[2] {}, secondSum[2] {};
    std::vector<double> firstRing, secondRing;
    int averageIndex = 0;
};
