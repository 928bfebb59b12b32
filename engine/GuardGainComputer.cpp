/*
 * Sizes and empties the guard's two lanes of gain state. Each ring holds half samples for both
 * lanes, filled with 1.0, and each sum starts at half, so the averages begin at unity. With window
 * 8, half is 4, each ring holds 8 doubles, and 4 × 0.25 gives 1.
 */
#include "GuardGainComputer.h"

#include <algorithm>
#include <cmath>

void GuardGainComputer::prepare (int newWindow)
{
    window = std::max (2, newWindow);
    half = window / 2;
    inverseHalf = 1.0 / half;
    negatedNeeds.prepare (window);
    firstRing.assign (static_cast<size_t> (2 * half), 1.0);
    secondRing.assign (static_cast<size_t> (2 * half), 1.0);
    reinitialise();
}

void GuardGainComputer::reinitialise() noexcept
{
    std::fill (firstRing.begin(), firstRing.end(), 1.0);
    std::fill (secondRing.begin(), secondRing.end(), 1.0);
    for (int lane = 0; lane < 2; ++lane)
    {
        smoothed[lane] = 1.0;
        firstSum[lane] = half;
        secondSum[lane] = half;
    }
    negatedNeeds.clear();
    // Starting at countLimit treats the last band need as lying far back.
    samplesSinceBandNeeded = countLimit;
    averageIndex = 0;
}
