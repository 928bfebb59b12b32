/*
 * Sizes the guard's gain state and returns it to unity: prepare() derives H and allocates both
 * interleaved rings, then reinitialise() fills them with 1.
 */
#include "GuardGainComputer.h"

#include <algorithm>
#include <cmath>

namespace krel
{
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
#if KREL_GAIN_SSE2
    // Each ring holds H ones per lane, so each sum starts at H and both averages read exactly 1.
    state = { _mm_set1_pd (1.0), _mm_set1_pd (half), _mm_set1_pd (half) };
#else
    state = { { 1.0, 1.0 }, { double (half), double (half) }, { double (half), double (half) } };
#endif
    negatedNeeds.clear();
    samplesSinceBandNeeded = countLimit;
    averageIndex = 0;
}
} // namespace krel
