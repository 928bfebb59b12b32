#include "GuardGainComputer.h"

#include <algorithm>
#include <cmath>

namespace
{
// A one-pole release approaches 1 geometrically and, in double arithmetic, stalls a few ulps
// short of it; the moving-average sums keep rounding residue as well, and their scaling by 1/H
// can land an ulp off. Within this distance the gain counts as exactly 1 (about 1e-8 dB), so
// the guard can fall back to its bit-exact delay.
constexpr double unitySnapDistance = 1e-9;

double snappedToUnity (double gain) noexcept
{
    return std::abs (1.0 - gain) <= unitySnapDistance ? 1.0 : gain;
}
} // namespace

void GuardGainComputer::prepare (int newWindow)
{
    window = std::max (2, newWindow);
    half = window / 2;
    inverseHalf = 1.0 / half;
    negatedNeeds.prepare (window);
    firstRing.assign (static_cast<size_t> (half), 1.0);
    secondRing.assign (static_cast<size_t> (half), 1.0);
    reinitialise();
}

void GuardGainComputer::reinitialise() noexcept
{
    std::fill (firstRing.begin(), firstRing.end(), 1.0);
    std::fill (secondRing.begin(), secondRing.end(), 1.0);
    firstSum = half;
    secondSum = half;
    smoothedGain = 1.0;
    negatedNeeds.clear();
    averageIndex = 0;
    unityRun = 0;
    restingGain = 1.0;
}

double GuardGainComputer::process (double neededGain, double releaseCoefficient) noexcept
{
    // Sliding minimum over the last W needed gains.
    const double windowMinimum = -negatedNeeds.push (-neededGain);
    return smooth (windowMinimum, releaseCoefficient);
}

double GuardGainComputer::smooth (double windowMinimum, double releaseCoefficient) noexcept
{
    if (windowMinimum == 1.0 && unityRun >= window)
        return restingGain;

    // Instant attack, one-pole release.
    if (smoothedGain > windowMinimum)
        smoothedGain = windowMinimum;
    else
        smoothedGain = snappedToUnity (smoothedGain + (windowMinimum - smoothedGain) * releaseCoefficient);

    // Two moving averages of W/2 each: together they ramp the gain down over the whole lookahead.
    const auto index = static_cast<size_t> (averageIndex);
    firstSum += smoothedGain - firstRing[index];
    firstRing[index] = smoothedGain;
    const double firstAverage = firstSum * inverseHalf;

    secondSum += firstAverage - secondRing[index];
    secondRing[index] = firstAverage;
    if (++averageIndex == half)
        averageIndex = 0;

    unityRun = smoothedGain == 1.0 ? std::min (unityRun + 1, window) : 0;
    restingGain = std::min (snappedToUnity (secondSum * inverseHalf), 1.0);
    return restingGain;
}
