/*
 * Estimates the true peak of one channel by four-phase upsampling. Each pushed sample is written
 * twice into a doubled ring, so the last taps samples always sit contiguous and oldest first, and
 * four polyphase FIR rows applied to that window give the points between samples. push folds the
 * new sample's magnitude and the largest interpolated magnitude into a running peak that the
 * caller owns and resets. clear empties the history. An SSE2 path and a plain loop compute the
 * same sums; the SSE2 path is used unless KREL_DETECTOR_SCALAR is defined or the target has no
 * SSE2.
 */
#include "Bs1770TruePeakDetector.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#if ! defined(KREL_DETECTOR_SCALAR) && (defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64))
 #include <emmintrin.h>
 #define KREL_BS1770_SSE2 1
#else
 #define KREL_BS1770_SSE2 0
#endif

namespace
{
// The Recommendation's table, one row per phase; coefficient j multiplies the sample j steps
// back. Exact binary fractions, so float holds them exactly.
constexpr float published[Bs1770TruePeakDetector::phases][Bs1770TruePeakDetector::taps] = {
    { 0.0017089843750f, 0.0109863281250f, -0.0196533203125f, 0.0332031250000f, -0.0594482421875f, 0.1373291015625f,
      0.9721679687500f, -0.1022949218750f, 0.0476074218750f, -0.0266113281250f, 0.0148925781250f, -0.0083007812500f },
    { -0.0291748046875f, 0.0292968750000f, -0.0517578125000f, 0.0891113281250f, -0.1665039062500f, 0.4650878906250f,
      0.7797851562500f, -0.2003173828125f, 0.1015625000000f, -0.0582275390625f, 0.0330810546875f, -0.0189208984375f },
    { -0.0189208984375f, 0.0330810546875f, -0.0582275390625f, 0.1015625000000f, -0.2003173828125f, 0.7797851562500f,
      0.4650878906250f, -0.1665039062500f, 0.0891113281250f, -0.0517578125000f, 0.0292968750000f, -0.0291748046875f },
    { -0.0083007812500f, 0.0148925781250f, -0.0266113281250f, 0.0476074218750f, -0.1022949218750f, 0.9721679687500f,
      0.1373291015625f, -0.0594482421875f, 0.0332031250000f, -0.0196533203125f, 0.0109863281250f, 0.0017089843750f },
};

// The same, reversed so that a window stored oldest first multiplies element by element.
struct OldestFirst
{
    // Each row holds 12 floats, which is 48 bytes, so with 16-byte alignment every row and its
    // offsets +4 and +8 are aligned, as _mm_load_ps requires.
    alignas (16) float rows[Bs1770TruePeakDetector::phases][Bs1770TruePeakDetector::taps];

    // The rows {} initialiser is needed so the constructor can be constexpr and the table is built
    // at compile time. Index taps - 1 - j puts the newest sample's coefficient (j = 0) last, where
    // the window keeps the newest sample.
    constexpr OldestFirst() : rows {}
    {
        for (int k = 0; k < Bs1770TruePeakDetector::phases; ++k)
            for (int j = 0; j < Bs1770TruePeakDetector::taps; ++j)
                rows[k][Bs1770TruePeakDetector::taps - 1 - j] = published[k][j];
    }
};

constexpr OldestFirst coefficients;
} // namespace

void Bs1770TruePeakDetector::clear() noexcept
{
    std::fill (std::begin (ring), std::end (ring), 0.0f);
    position = 0;
}

float Bs1770TruePeakDetector::interpolatedPeak (const float* window) noexcept
{
#if KREL_BS1770_SSE2
    // The window start moves with position, so these loads must be unaligned; the three loads
    // cover exactly the 12 taps.
    const __m128 w0 = _mm_loadu_ps (window), w1 = _mm_loadu_ps (window + 4), w2 = _mm_loadu_ps (window + 8);
    __m128 sums[phases];
    for (int k = 0; k < phases; ++k)
    {
        const float* c = coefficients.rows[k];
        sums[k] = _mm_add_ps (_mm_add_ps (_mm_mul_ps (_mm_load_ps (c), w0), _mm_mul_ps (_mm_load_ps (c + 4), w1)),
                              _mm_mul_ps (_mm_load_ps (c + 8), w2));
    }
    // Transposed add: lane k ends up holding phase k's sum.
    const __m128 sum01 = _mm_add_ps (_mm_unpacklo_ps (sums[0], sums[1]), _mm_unpackhi_ps (sums[0], sums[1]));
    const __m128 sum23 = _mm_add_ps (_mm_unpacklo_ps (sums[2], sums[3]), _mm_unpackhi_ps (sums[2], sums[3]));
    // Lane k of each sum vector holds a partial sum; unpack, add, movelh and movehl regroup them
    // so lane k holds phase k's total. The addition order differs from the scalar loop, so the two
    // builds can differ in the last bits.
    const __m128 points = _mm_add_ps (_mm_movelh_ps (sum01, sum23), _mm_movehl_ps (sum23, sum01));
    // Clearing the sign bit gives the absolute value of each lane.
    const __m128 magnitudes = _mm_andnot_ps (_mm_set1_ps (-0.0f), points);
    // These two max steps reduce four lanes to one: first lanes 0 and 2, and 1 and 3, then the two
    // results.
    const __m128 pairs = _mm_max_ps (magnitudes, _mm_movehl_ps (magnitudes, magnitudes));
    return _mm_cvtss_f32 (_mm_max_ss (pairs, _mm_shuffle_ps (pairs, pairs, _MM_SHUFFLE (1, 1, 1, 1))));
#else
    // The peak starts at 0 because only magnitudes are compared, so it matches the SSE2 result.
    float peak = 0.0f;
    for (int k = 0; k < phases; ++k)
    {
        float sum = 0.0f;
        for (int j = 0; j < taps; ++j)
            sum += coefficients.rows[k][j] * window[j];
        peak = std::max (peak, std::abs (sum));
    }
    return peak;
#endif
}

void Bs1770TruePeakDetector::push (float x, float& peak) noexcept
{
    ring[position] = x;
    // The mirror copy keeps ring + position a contiguous window. With taps 12 and position 3 after
    // the increment, it reads slots 3..14, that is samples 3..11 (oldest) and then the copies of
    // samples 0..2 (newest).
    ring[position + taps] = x;
    if (++position == taps)
        position = 0;

    // The new sample itself is included because the interpolated phases pass through points
    // between samples, not through the samples themselves.
    peak = std::max ({ peak, std::abs (x), interpolatedPeak (ring + position) });
}
