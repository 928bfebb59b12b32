/*
 * Splits stereo frames into the band near half the rate and the rest. prepare() designs a
 * Kaiser-windowed low-pass, folds delta minus it into a centre tap plus one coefficient per
 * distance, and sizes a doubled ring that write() fills. bandAt() and bandsAt() apply those
 * symmetric taps around a chosen age. Each frame pair is added before it is multiplied. The kernel
 * is AVX2 when prepare() set wide, else SSE2 where the build targets it, else a scalar loop.
 */
#include "NyquistBandSplitter.h"

#include "CpuFeatures.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
 #include <emmintrin.h>
 // Builds targeting SSE2 or 64-bit x86 use the two-lane kernels; any other build uses the scalar
 // loop.
 #define KREL_SPLITTER_SSE2 1
#else
 #define KREL_SPLITTER_SSE2 0
#endif

namespace krel
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// Zero-order modified Bessel function of the first kind, for the Kaiser window.
double besselI0 (double x) noexcept
{
    // Power series: term k is ((x/2)^k / k!)^2, each got from the previous one by the factor (x /
    // 2k)^2, with 39 terms after the leading 1.
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}
} // namespace

void NyquistBandSplitter::prepare (int history)
{
    // High-pass = delta minus a Kaiser-windowed low-pass whose half-gain point is 0.467 of the rate;
    // beta 5.65 gives 60 dB, reached within 0.018 of that point either side with these taps.
    constexpr double cutoff = 0.467, beta = 5.65;
    std::vector<double> lowPass (taps);
    double sum = 0.0;
    for (int j = -halfLength; j <= halfLength; ++j)
    {
        // ratio runs from -1 to 1, so the window is 1 in the middle and 1 / I0(beta) at both ends.
        const double ratio = static_cast<double> (j) / halfLength;
        const double window = besselI0 (beta * std::sqrt (1.0 - ratio * ratio)) / besselI0 (beta);
        const double sinc = j == 0 ? 2.0 * cutoff : std::sin (2.0 * pi * cutoff * j) / (pi * j);
        lowPass[(size_t) (j + halfLength)] = sinc * window;
        sum += sinc * window;
    }
    // Dividing by the sum gives the low-pass unit gain at 0 Hz, so centre plus twice the pair
    // coefficients is 1 - sum / sum = 0, and a constant input has a band of zero.
    centre = 1.0 - lowPass[halfLength] / sum;
    // Index j is the distance from the centre; entry 0 stays 0 and no kernel reads it.
    pairCoefficients.assign (halfLength + 1, 0.0);
    for (int j = 1; j <= halfLength; ++j)
        pairCoefficients[(size_t) j] = -lowPass[(size_t) (halfLength + j)] / sum;

    widePairCoefficients.clear();
    // With halfLength 40 this makes 20 groups of four, for pairs 1 and 2 up to pairs 39 and 40.
    for (int j = 1; j < halfLength; j += 2)
        widePairCoefficients.insert (widePairCoefficients.end(), { pairCoefficients[(size_t) j], pairCoefficients[(size_t) j],
                                                                   pairCoefficients[(size_t) j + 1], pairCoefficients[(size_t) j + 1] });
    wide = KREL_SPLITTER_WIDE && wideAllowed && CpuFeatures::hasAvx2AndFma();

    length = std::max (history, taps) + 1;
    frames.assign (static_cast<size_t> (4 * length), 0.0);
    // The history starts as silence.
    clear();
}

void NyquistBandSplitter::clear() noexcept
{
    std::fill (frames.begin(), frames.end(), 0.0);
    position = 0;
}

void NyquistBandSplitter::bandAt (int age, double& left, double& right) const noexcept
{
    // Frame of the sample at this age, in the upper copy so both sides of the window are contiguous.
    const double* middle = frames.data() + 2 * (position + length - age);
#if KREL_SPLITTER_WIDE
    if (wide)
    {
        bandAtWide (age, left, right);
        return;
    }
#endif
#if KREL_SPLITTER_SSE2
    // Odd distances add into sumA, which starts from the centre tap, and even distances into sumB.
    // The two chains meet once at the end, the same grouping PairSums uses.
    __m128d sumA = _mm_mul_pd (_mm_set1_pd (centre), _mm_loadu_pd (middle));
    __m128d sumB = _mm_setzero_pd();
    int j = 1;
    for (; j + 1 <= halfLength; j += 2)
    {
        sumA = _mm_add_pd (sumA, _mm_mul_pd (_mm_set1_pd (pairCoefficients[(size_t) j]),
                                             _mm_add_pd (_mm_loadu_pd (middle - 2 * j), _mm_loadu_pd (middle + 2 * j))));
        sumB = _mm_add_pd (sumB, _mm_mul_pd (_mm_set1_pd (pairCoefficients[(size_t) j + 1]),
                                             _mm_add_pd (_mm_loadu_pd (middle - 2 * j - 2), _mm_loadu_pd (middle + 2 * j + 2))));
    }
    // halfLength is even, so the paired loop ends at j = halfLength + 1 and this tail adds
    // nothing.
    for (; j <= halfLength; ++j)
        sumA = _mm_add_pd (sumA, _mm_mul_pd (_mm_set1_pd (pairCoefficients[(size_t) j]),
                                             _mm_add_pd (_mm_loadu_pd (middle - 2 * j), _mm_loadu_pd (middle + 2 * j))));
    alignas (16) double result[2];
    _mm_store_pd (result, _mm_add_pd (sumA, sumB));
    left = result[0];
    right = result[1];
#else
    double sums[2] { centre * middle[0], centre * middle[1] };
    for (int j = 1; j <= halfLength; ++j)
        for (int c = 0; c < 2; ++c)
            sums[c] += pairCoefficients[(size_t) j] * (middle[c - 2 * j] + middle[c + 2 * j]);
    left = sums[0];
    right = sums[1];
#endif
}

#if KREL_SPLITTER_SSE2
namespace
{
// One sample's sums over the odd and the even pairs of taps, as bandAt() keeps them.
struct PairSums
{
    __m128d odd, even;

    void add (const double* middle, int j, __m128d oddCoefficient, __m128d evenCoefficient) noexcept
    {
        odd = _mm_add_pd (odd, _mm_mul_pd (oddCoefficient, _mm_add_pd (_mm_loadu_pd (middle - 2 * j), _mm_loadu_pd (middle + 2 * j))));
        even = _mm_add_pd (even, _mm_mul_pd (evenCoefficient, _mm_add_pd (_mm_loadu_pd (middle - 2 * j - 2),
                                                                           _mm_loadu_pd (middle + 2 * j + 2))));
    }
};
} // namespace

void NyquistBandSplitter::fourBandsAt (int age, double* bands) const noexcept
{
    // bandAt()'s sums for four samples at once: eight independent chains of additions, where one
    // sample alone waits on each addition in turn. Output k is the sample at age + 3 - k.
    const double* oldest = frames.data() + 2 * (position + length - age - 3);
    const __m128d centreCoefficient = _mm_set1_pd (centre);
    PairSums a { _mm_mul_pd (centreCoefficient, _mm_loadu_pd (oldest)), _mm_setzero_pd() };
    PairSums b { _mm_mul_pd (centreCoefficient, _mm_loadu_pd (oldest + 2)), _mm_setzero_pd() };
    PairSums c { _mm_mul_pd (centreCoefficient, _mm_loadu_pd (oldest + 4)), _mm_setzero_pd() };
    PairSums d { _mm_mul_pd (centreCoefficient, _mm_loadu_pd (oldest + 6)), _mm_setzero_pd() };
    for (int j = 1; j < halfLength; j += 2)
    {
        const __m128d oddCoefficient = _mm_set1_pd (pairCoefficients[(size_t) j]);
        const __m128d evenCoefficient = _mm_set1_pd (pairCoefficients[(size_t) j + 1]);
        a.add (oldest, j, oddCoefficient, evenCoefficient);
        b.add (oldest + 2, j, oddCoefficient, evenCoefficient);
        c.add (oldest + 4, j, oddCoefficient, evenCoefficient);
        d.add (oldest + 6, j, oddCoefficient, evenCoefficient);
    }
    _mm_storeu_pd (bands, _mm_add_pd (a.odd, a.even));
    _mm_storeu_pd (bands + 2, _mm_add_pd (b.odd, b.even));
    _mm_storeu_pd (bands + 4, _mm_add_pd (c.odd, c.even));
    _mm_storeu_pd (bands + 6, _mm_add_pd (d.odd, d.even));
}
#endif

void NyquistBandSplitter::bandsAt (int newestAge, int count, double* bands) const noexcept
{
    // Example: newestAge 40, count 6: fourBandsAt (42) writes ages 45 to 42 into bands[0..7], then
    // bandAt gives ages 41 and 40 for k = 4 and 5.
    int k = 0;
#if KREL_SPLITTER_WIDE
    if (wide)
        for (; k + 4 <= count; k += 4)
            fourBandsAtWide (newestAge + count - 4 - k, bands + 2 * k);
#endif
#if KREL_SPLITTER_SSE2
    // After the wide loop k + 4 > count, so this loop only does work when wide is false.
    for (; k + 4 <= count; k += 4)
        fourBandsAt (newestAge + count - 4 - k, bands + 2 * k);
#endif
    // Handles the last count % 4 samples, or all of them without SSE2; bandAt() still picks the
    // wide kernel when wide is set.
    for (; k < count; ++k)
        bandAt (newestAge + count - 1 - k, bands[2 * k], bands[2 * k + 1]);
}
} // namespace krel
