#pragma once

#include "SlidingMaximum.h"

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
 #include <emmintrin.h>
 #define KREL_GAIN_SSE2 1
#else
 #define KREL_GAIN_SSE2 0
#endif

namespace krel
{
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

    // The gains to apply for this sample, given the signal's needed gain and its band's (0 where
    // the band must go, else 1). The band's needs are 0 or 1, so its window minimum is 0 while a
    // need lies within the window: a count of samples since the last one stands in for its queue.
    Gains process (Gains needed, double releaseCoefficient) noexcept
    {
        Lanes lanes = state;
        const Gains gains = smooth (lanes, windowMinima (needed), releaseCoefficient);
        state = lanes;
        return gains;
    }

    // process() for count samples in a row: the window minima first (they depend on the needs
    // alone), then the curves with their state held in registers throughout.
    void processRun (const Gains* needed, int count, double releaseCoefficient, Gains* gains) noexcept
    {
        for (int done = 0; done < count; done += maxRun)
        {
            const int n = std::min (maxRun, count - done);
            windowMinimaRun (needed + done, n);
            Lanes lanes = state;
            for (int i = 0; i < n; ++i)
                gains[done + i] = smooth (lanes, runMinima[i], releaseCoefficient);
            state = lanes;
        }
    }

private:
    static constexpr int countLimit = 1 << 30;

    // A one-pole release approaches 1 geometrically and, in double arithmetic, stalls a few ulps
    // short of it; the moving-average sums keep rounding residue as well, and their scaling by 1/H
    // can land an ulp off. Within this distance the gain applied counts as exactly 1 (about 1e-8
    // dB), so the guard can fall back to its bit-exact delay.
    static constexpr double unitySnapDistance = 1e-9;

#if KREL_GAIN_SSE2
    // x where |1 - x| > unitySnapDistance, else 1; per lane.
    static __m128d snappedToUnity (__m128d x) noexcept
    {
        const __m128d one = _mm_set1_pd (1.0);
        const __m128d distance = _mm_andnot_pd (_mm_set1_pd (-0.0), _mm_sub_pd (one, x));
        const __m128d near = _mm_cmple_pd (distance, _mm_set1_pd (unitySnapDistance));
        return _mm_or_pd (_mm_and_pd (near, one), _mm_andnot_pd (near, x));
    }
#else
    static double snappedToUnity (double gain) noexcept
    {
        return std::abs (1.0 - gain) <= unitySnapDistance ? 1.0 : gain;
    }
#endif

    // Per lane (signal, band): the smoothed gain and the sums of the two moving averages.
    struct Lanes
    {
#if KREL_GAIN_SSE2
        __m128d smoothed, firstSum, secondSum;
#else
        double smoothed[2], firstSum[2], secondSum[2];
#endif
    };

    // The minimum need of each lane over the window, this sample's included.
    Gains windowMinima (Gains needed) noexcept;
    // windowMinima() for count samples (at most maxRun), into runMinima.
    void windowMinimaRun (const Gains* needed, int count) noexcept;
    // Attack, release and the moving averages for one sample, from its window minima.
    Gains smooth (Lanes& lanes, Gains minima, double releaseCoefficient) noexcept;

    static constexpr int maxRun = 64;
    Gains runMinima[maxRun];

    int window = 8, half = 4;
    double inverseHalf = 0.25; // multiplying is much cheaper than dividing on every sample
    // The window's minimum need, as the maximum of the needs negated (negation is exact).
    SlidingMaximum negatedNeeds;
    int samplesSinceBandNeeded = 0;
    Lanes state {};
    // The moving averages' rings, interleaved by lane.
    std::vector<double> firstRing, secondRing;
    int averageIndex = 0;
};

inline GuardGainComputer::Gains GuardGainComputer::windowMinima (Gains needed) noexcept
{
    Gains minima;
    minima.gain = -negatedNeeds.push (-needed.gain);
    samplesSinceBandNeeded = needed.bandGain < 1.0 ? 0 : std::min (samplesSinceBandNeeded + 1, countLimit);
    minima.bandGain = samplesSinceBandNeeded < window ? 0.0 : 1.0;
    return minima;
}

inline void GuardGainComputer::windowMinimaRun (const Gains* needed, int count) noexcept
{
    double negated[maxRun];
    for (int i = 0; i < count; ++i)
        negated[i] = -needed[i].gain;
    negatedNeeds.pushRun (negated, count);

    int since = samplesSinceBandNeeded;
    for (int i = 0; i < count; ++i)
    {
        since = needed[i].bandGain < 1.0 ? 0 : std::min (since + 1, countLimit);
        runMinima[i] = { -negated[i], since < window ? 0.0 : 1.0 };
    }
    samplesSinceBandNeeded = since;
}

inline GuardGainComputer::Gains GuardGainComputer::smooth (Lanes& lanes, Gains minima, double releaseCoefficient) noexcept
{
    double* const first = firstRing.data() + 2 * averageIndex;
    double* const second = secondRing.data() + 2 * averageIndex;
    if (++averageIndex == half)
        averageIndex = 0;

    Gains gains;
#if KREL_GAIN_SSE2
    const __m128d minimum = _mm_setr_pd (minima.gain, minima.bandGain);

    // Instant attack, one-pole release: the release moves towards the minimum and never past it,
    // so the smaller of the two is the attack where the minimum lies below. Without a branch
    // (attack and release alternate unpredictably while limiting), and with the fewest operations
    // between one step's gain and the next.
    const __m128d released = _mm_add_pd (_mm_mul_pd (lanes.smoothed, _mm_set1_pd (1.0 - releaseCoefficient)),
                                         _mm_mul_pd (minimum, _mm_set1_pd (releaseCoefficient)));
    const __m128d current = _mm_min_pd (minimum, released);
    lanes.smoothed = current;

    // Two moving averages of W/2 each: together they ramp the gain down over the whole lookahead.
    const __m128d inverse = _mm_set1_pd (inverseHalf);
    lanes.firstSum = _mm_add_pd (lanes.firstSum, _mm_sub_pd (current, _mm_loadu_pd (first)));
    _mm_storeu_pd (first, current);
    const __m128d firstAverage = _mm_mul_pd (lanes.firstSum, inverse);

    lanes.secondSum = _mm_add_pd (lanes.secondSum, _mm_sub_pd (firstAverage, _mm_loadu_pd (second)));
    _mm_storeu_pd (second, firstAverage);

    const __m128d result = _mm_min_pd (snappedToUnity (_mm_mul_pd (lanes.secondSum, inverse)), _mm_set1_pd (1.0));
    gains.gain = _mm_cvtsd_f64 (result);
    gains.bandGain = _mm_cvtsd_f64 (_mm_unpackhi_pd (result, result));
#else
    const double minimum[2] { minima.gain, minima.bandGain };
    double result[2];
    for (int lane = 0; lane < 2; ++lane)
    {
        const double released = lanes.smoothed[lane] * (1.0 - releaseCoefficient) + minimum[lane] * releaseCoefficient;
        lanes.smoothed[lane] = minimum[lane] < released ? minimum[lane] : released;
        lanes.firstSum[lane] += lanes.smoothed[lane] - first[lane];
        first[lane] = lanes.smoothed[lane];
        const double firstAverage = lanes.firstSum[lane] * inverseHalf;
        lanes.secondSum[lane] += firstAverage - second[lane];
        second[lane] = firstAverage;
        const double average = snappedToUnity (lanes.secondSum[lane] * inverseHalf);
        result[lane] = average < 1.0 ? average : 1.0;
    }
    gains.gain = result[0];
    gains.bandGain = result[1];
#endif
    return gains;
}
} // namespace krel
