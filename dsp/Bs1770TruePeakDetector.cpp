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

namespace krel
{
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

// The same, reversed so that a window stored oldest first multiplies element by element, and each
// coefficient repeated across four lanes for the kernel that computes four steps at once.
struct OldestFirst
{
    alignas (16) float rows[Bs1770TruePeakDetector::phases][Bs1770TruePeakDetector::taps];
    alignas (16) float lanes[Bs1770TruePeakDetector::phases][Bs1770TruePeakDetector::taps][4];

    constexpr OldestFirst() : rows {}, lanes {}
    {
        for (int k = 0; k < Bs1770TruePeakDetector::phases; ++k)
            for (int j = 0; j < Bs1770TruePeakDetector::taps; ++j)
            {
                rows[k][Bs1770TruePeakDetector::taps - 1 - j] = published[k][j];
                for (int l = 0; l < 4; ++l)
                    lanes[k][Bs1770TruePeakDetector::taps - 1 - j][l] = published[k][j];
            }
    }
};

constexpr OldestFirst coefficients;

// Every path adds one phase's twelve products in the same order, so all of them give the same bits:
// t[l] = (c[l] w[l] + c[l+4] w[l+4]) + c[l+8] w[l+8], then (t[0] + t[2]) + (t[1] + t[3]).
float phaseSum (const float* c, const float* w) noexcept
{
    float t[4];
    for (int l = 0; l < 4; ++l)
        t[l] = (c[l] * w[l] + c[l + 4] * w[l + 4]) + c[l + 8] * w[l + 8];
    return (t[0] + t[2]) + (t[1] + t[3]);
}

float interpolatedPeakPortable (const float* window) noexcept
{
    float peak = 0.0f;
    for (int k = 0; k < Bs1770TruePeakDetector::phases; ++k)
        peak = std::max (peak, std::abs (phaseSum (coefficients.rows[k], window)));
    return peak;
}

// Peak over the steps whose windows end at line[taps - 1 .. taps - 2 + count].
float blockPeakPortable (const float* line, int count) noexcept
{
    constexpr int newest = Bs1770TruePeakDetector::taps - 1;
    float peak = 0.0f;
    for (int n = 0; n < count; ++n)
        peak = std::max ({ peak, std::abs (line[n + newest]), interpolatedPeakPortable (line + n) });
    return peak;
}

#if KREL_BS1770_SSE2
// The same four steps at a time: lane l of every vector belongs to the window that starts at n + l.
float blockPeakSse2 (const float* line, int count) noexcept
{
    constexpr int taps = Bs1770TruePeakDetector::taps;
    const __m128 signBit = _mm_set1_ps (-0.0f);
    __m128 peaks = _mm_setzero_ps();
    int n = 0;

    for (; n + 4 <= count; n += 4)
    {
        __m128 w[taps];
        for (int j = 0; j < taps; ++j)
            w[j] = _mm_loadu_ps (line + n + j);

        peaks = _mm_max_ps (peaks, _mm_andnot_ps (signBit, w[taps - 1]));

        for (int k = 0; k < Bs1770TruePeakDetector::phases; ++k)
        {
            const auto& c = coefficients.lanes[k];
            __m128 t[4];
            for (int l = 0; l < 4; ++l)
                t[l] = _mm_add_ps (_mm_add_ps (_mm_mul_ps (_mm_load_ps (c[l]), w[l]), _mm_mul_ps (_mm_load_ps (c[l + 4]), w[l + 4])),
                                   _mm_mul_ps (_mm_load_ps (c[l + 8]), w[l + 8]));
            const __m128 sum = _mm_add_ps (_mm_add_ps (t[0], t[2]), _mm_add_ps (t[1], t[3]));
            peaks = _mm_max_ps (peaks, _mm_andnot_ps (signBit, sum));
        }
    }

    const __m128 pairs = _mm_max_ps (peaks, _mm_movehl_ps (peaks, peaks));
    const float vectorPeak = _mm_cvtss_f32 (_mm_max_ss (pairs, _mm_shuffle_ps (pairs, pairs, _MM_SHUFFLE (1, 1, 1, 1))));
    return std::max (vectorPeak, blockPeakPortable (line + n, count - n));
}
#endif
} // namespace

const float* Bs1770TruePeakDetector::oldestFirstRow (int phase) noexcept
{
    return coefficients.rows[phase];
}

void Bs1770TruePeakDetector::clear() noexcept
{
    std::fill (std::begin (ring), std::end (ring), 0.0f);
    position = 0;
}

float Bs1770TruePeakDetector::interpolatedPeak (const float* window) noexcept
{
#if KREL_BS1770_SSE2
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
    const __m128 points = _mm_add_ps (_mm_movelh_ps (sum01, sum23), _mm_movehl_ps (sum23, sum01));
    const __m128 magnitudes = _mm_andnot_ps (_mm_set1_ps (-0.0f), points);
    const __m128 pairs = _mm_max_ps (magnitudes, _mm_movehl_ps (magnitudes, magnitudes));
    return _mm_cvtss_f32 (_mm_max_ss (pairs, _mm_shuffle_ps (pairs, pairs, _MM_SHUFFLE (1, 1, 1, 1))));
#else
    return interpolatedPeakPortable (window);
#endif
}

void Bs1770TruePeakDetector::push (float x, float& peak) noexcept
{
    ring[position] = x;
    ring[position + taps] = x;
    if (++position == taps)
        position = 0;

    peak = std::max ({ peak, std::abs (x), interpolatedPeak (ring + position) });
}

bool Bs1770TruePeakDetector::usesVectorKernel() const noexcept
{
    return KREL_BS1770_SSE2 && vectorKernelAllowed;
}

float Bs1770TruePeakDetector::pushBlock (const float* samples, int count) noexcept
{
    if (count <= 0)
        return 0.0f;

    // The last taps - 1 samples, then a piece of the block: every window lies in one line.
    constexpr int piece = 256, history = taps - 1;
    alignas (16) float line[history + piece];
    std::copy (ring + position + 1, ring + position + taps, line);

    [[maybe_unused]] const bool vectorKernel = usesVectorKernel();
    float peak = 0.0f;
    int length = history;
    for (int done = 0; done < count;)
    {
        const int n = std::min (piece, count - done);
        std::copy (samples + done, samples + done + n, line + history);
#if KREL_BS1770_SSE2
        const float found = vectorKernel ? blockPeakSse2 (line, n) : blockPeakPortable (line, n);
#else
        const float found = blockPeakPortable (line, n);
#endif
        peak = std::max (peak, found);
        done += n;
        length = history + n;
        if (done < count)
            std::copy (line + n, line + length, line);
    }

    // Back into the ring as push() leaves it: the newest `taps` samples, oldest first.
    std::copy (line + length - taps, line + length, ring);
    std::copy (line + length - taps, line + length, ring + taps);
    position = 0;
    return peak;
}
} // namespace krel
