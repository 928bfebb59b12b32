// Built with -ffp-contract=off (cmake/KrelCore.cmake): the fused operations are exactly the ones written.
#include "TruePeakWideKernels.h"

#include <algorithm>
#include <cmath>

#if KREL_TRUE_PEAK_WIDE_KERNELS
 #include <immintrin.h>

 #define KREL_WIDE __attribute__ ((target ("avx2,fma")))

KREL_WIDE float TruePeakWideKernels::dotProduct (const float* coefficients, const float* window, int length,
                                                 const float* lastFour) noexcept
{
    // Four independent sums of eight lanes; the newest four samples go in as one half register,
    // read from where they were written as a vector.
    __m256 sums[4] = { _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps() };
    const int lastBlock = length - 32;
    for (int j = 0; j <= lastBlock; j += 32)
    {
        const bool last = j == lastBlock;
        for (int part = 0; part < 3; ++part)
            sums[part] = _mm256_fmadd_ps (_mm256_load_ps (coefficients + j + 8 * part), _mm256_loadu_ps (window + j + 8 * part), sums[part]);
        const __m256 fourth = last ? _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (window + j + 24)), _mm_loadu_ps (lastFour), 1)
                                   : _mm256_loadu_ps (window + j + 24);
        sums[3] = _mm256_fmadd_ps (_mm256_load_ps (coefficients + j + 24), fourth, sums[3]);
    }

    const __m256 sum = _mm256_add_ps (_mm256_add_ps (sums[0], sums[1]), _mm256_add_ps (sums[2], sums[3]));
    __m128 x = _mm_add_ps (_mm256_castps256_ps128 (sum), _mm256_extractf128_ps (sum, 1));
    x = _mm_add_ps (x, _mm_movehl_ps (x, x));
    return _mm_cvtss_f32 (_mm_add_ss (x, _mm_shuffle_ps (x, x, _MM_SHUFFLE (1, 1, 1, 1))));
}
namespace
{
KREL_WIDE inline float horizontalSum (const __m256* sums) noexcept
{
    const __m256 sum = _mm256_add_ps (_mm256_add_ps (sums[0], sums[1]), _mm256_add_ps (sums[2], sums[3]));
    __m128 x = _mm_add_ps (_mm256_castps256_ps128 (sum), _mm256_extractf128_ps (sum, 1));
    x = _mm_add_ps (x, _mm_movehl_ps (x, x));
    return _mm_cvtss_f32 (_mm_add_ss (x, _mm_shuffle_ps (x, x, _MM_SHUFFLE (1, 1, 1, 1))));
}
} // namespace

KREL_WIDE void TruePeakWideKernels::dotProductPair (const float* coefficients, const float* window0, const float* window1,
                                                    int length, const float* lastFour0, const float* lastFour1,
                                                    float& out0, float& out1) noexcept
{
    // Two outputs give eight independent chains of additions where one gives four.
    __m256 sums0[4] = { _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps() };
    __m256 sums1[4] = { _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps() };
    const int lastBlock = length - 32;
    for (int j = 0; j <= lastBlock; j += 32)
    {
        const bool last = j == lastBlock;
        for (int part = 0; part < 3; ++part)
        {
            const __m256 c = _mm256_load_ps (coefficients + j + 8 * part);
            sums0[part] = _mm256_fmadd_ps (c, _mm256_loadu_ps (window0 + j + 8 * part), sums0[part]);
            sums1[part] = _mm256_fmadd_ps (c, _mm256_loadu_ps (window1 + j + 8 * part), sums1[part]);
        }
        const __m256 fourth0 = last ? _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (window0 + j + 24)), _mm_loadu_ps (lastFour0), 1)
                                    : _mm256_loadu_ps (window0 + j + 24);
        const __m256 fourth1 = last ? _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (window1 + j + 24)), _mm_loadu_ps (lastFour1), 1)
                                    : _mm256_loadu_ps (window1 + j + 24);
        const __m256 c = _mm256_load_ps (coefficients + j + 24);
        sums0[3] = _mm256_fmadd_ps (c, fourth0, sums0[3]);
        sums1[3] = _mm256_fmadd_ps (c, fourth1, sums1[3]);
    }
    out0 = horizontalSum (sums0);
    out1 = horizontalSum (sums1);
}

namespace
{
KREL_WIDE inline __m128 absolute (__m128 x) noexcept
{
    return _mm_andnot_ps (_mm_set1_ps (-0.0f), x);
}

KREL_WIDE inline float horizontalMax (__m128 x) noexcept
{
    const __m128 pairs = _mm_max_ps (x, _mm_movehl_ps (x, x));
    return _mm_cvtss_f32 (_mm_max_ss (pairs, _mm_shuffle_ps (pairs, pairs, _MM_SHUFFLE (1, 1, 1, 1))));
}

// Lanes 0..3 of a 16-point history (h0 the older eight, h1 the newer) times a reversed 16-tap row,
// folded to four partial sums.
KREL_WIDE inline __m128 partialSums (const float* row, __m256 h0, __m256 h1) noexcept
{
    const __m256 s = _mm256_fmadd_ps (_mm256_load_ps (row + 8), h1, _mm256_mul_ps (_mm256_load_ps (row), h0));
    return _mm_add_ps (_mm256_castps256_ps128 (s), _mm256_extractf128_ps (s, 1));
}

// Point 7 of the history and its three phases towards point 8, each point and the parabola
// through every three consecutive ones; previous and before carry over between calls.
KREL_WIDE inline __m128 examine (const float (*coefficients)[16], __m256 h0, __m256 h1, float& previous, float& before) noexcept
{
    const __m128 s0 = _mm_setzero_ps();
    const __m128 s1 = partialSums (coefficients[1], h0, h1);
    const __m128 s2 = partialSums (coefficients[2], h0, h1);
    const __m128 s3 = partialSums (coefficients[3], h0, h1);

    // Transposed add: lane k = the sum of s_k; lane 0 then takes the point itself.
    const __m128 sum01 = _mm_add_ps (_mm_unpacklo_ps (s0, s1), _mm_unpackhi_ps (s0, s1));
    const __m128 sum23 = _mm_add_ps (_mm_unpacklo_ps (s2, s3), _mm_unpackhi_ps (s2, s3));
    const __m128 interpolated = _mm_add_ps (_mm_movelh_ps (sum01, sum23), _mm_movehl_ps (sum23, sum01));
    const __m128 upper = _mm256_extractf128_ps (h0, 1);
    const __m128 points = _mm_move_ss (interpolated, _mm_shuffle_ps (upper, upper, _MM_SHUFFLE (3, 3, 3, 3)));

    // Lane i: the parabola centred on the point just before points[i].
    const __m128 carried = _mm_setr_ps (before, previous, 0.0f, 0.0f);
    const __m128 befores = _mm_movelh_ps (carried, points);
    const __m128 centres = _mm_shuffle_ps (befores, points, _MM_SHUFFLE (2, 1, 2, 1));
    const __m128 curvature = _mm_add_ps (_mm_sub_ps (befores, _mm_add_ps (centres, centres)), points);

    const __m128 centreMagnitude = absolute (centres);
    const __m128 isPeak = _mm_and_ps (_mm_and_ps (_mm_cmpge_ps (centreMagnitude, absolute (befores)),
                                                  _mm_cmpge_ps (centreMagnitude, absolute (points))),
                                      _mm_cmpneq_ps (curvature, _mm_setzero_ps()));
    // Local maxima come and go with the audio, so a branch around the division would be
    // mispredicted often; it is cheaper to divide every time and mask (lanes with zero
    // curvature divide by zero, and the mask drops them).
    const __m128 slope = _mm_sub_ps (points, befores);
    const __m128 vertex = _mm_sub_ps (centres, _mm_div_ps (_mm_mul_ps (slope, slope), _mm_mul_ps (_mm_set1_ps (8.0f), curvature)));
    const __m128 found = _mm_max_ps (absolute (points), _mm_and_ps (isPeak, absolute (vertex)));

    before = _mm_cvtss_f32 (_mm_movehl_ps (points, points));
    previous = _mm_cvtss_f32 (_mm_shuffle_ps (points, points, _MM_SHUFFLE (3, 3, 3, 3)));
    return found;
}
} // namespace

namespace
{
// Shifts v into the 16-point history (h0 the older eight, h1 the newer) and raises found by what
// the point and its phases show: the one point's work of the second stage.
KREL_WIDE inline void feedPoint (const float (*coefficients)[16], float v, float idleThreshold, int idleRunLength,
                                 __m256& h0, __m256& h1, float& previous, float& before, int& idle, __m128& found) noexcept
{
    constexpr int countLimit = 1 << 30;
    const __m256i rotation = _mm256_setr_epi32 (1, 2, 3, 4, 5, 6, 7, 0);
    const float magnitude = std::abs (v);
    idle = magnitude < idleThreshold ? std::min (idle + 1, countLimit) : 0;

    // Shift the history down by one point and append v.
    const __m256 r0 = _mm256_permutevar8x32_ps (h0, rotation), r1 = _mm256_permutevar8x32_ps (h1, rotation);
    h0 = _mm256_blend_ps (r0, r1, 0x80);
    h1 = _mm256_blend_ps (r1, _mm256_set1_ps (v), 0x80);

    if (idle >= idleRunLength)
    {
        // Well below the threshold: the points themselves are close enough.
        found = _mm_max_ps (found, _mm_set_ss (magnitude));
        before = previous;
        previous = v;
    }
    else
    {
        found = _mm_max_ps (found, examine (coefficients, h0, h1, previous, before));
    }
}
} // namespace

KREL_WIDE void TruePeakWideKernels::secondStageRun (const float (*coefficients)[16], PointState state, const float* firsts,
                                                    const float* seconds, int numSteps, float idleThreshold, int idleRunLength,
                                                    float* found) noexcept
{
    __m256 h0 = _mm256_load_ps (state.history), h1 = _mm256_load_ps (state.history + 8);
    float previous = state.previous, before = state.before;
    int idle = state.idleCount;

    for (int i = 0; i < numSteps; ++i)
    {
        __m128 step = _mm_set_ss (0.0f);
        feedPoint (coefficients, firsts[i], idleThreshold, idleRunLength, h0, h1, previous, before, idle, step);
        feedPoint (coefficients, seconds[i], idleThreshold, idleRunLength, h0, h1, previous, before, idle, step);
        found[i] = horizontalMax (step);
    }

    _mm256_store_ps (state.history, h0);
    _mm256_store_ps (state.history + 8, h1);
    state.previous = previous;
    state.before = before;
    state.idleCount = idle;
}

KREL_WIDE float TruePeakWideKernels::secondStage (const float (*coefficients)[16], PointState state, float first, float second,
                                                  float idleThreshold, int idleRunLength, float peak) noexcept
{
    __m256 h0 = _mm256_load_ps (state.history), h1 = _mm256_load_ps (state.history + 8);
    float previous = state.previous, before = state.before;
    int idle = state.idleCount;
    __m128 found = _mm_set_ss (peak);

    feedPoint (coefficients, first, idleThreshold, idleRunLength, h0, h1, previous, before, idle, found);
    feedPoint (coefficients, second, idleThreshold, idleRunLength, h0, h1, previous, before, idle, found);

    _mm256_store_ps (state.history, h0);
    _mm256_store_ps (state.history + 8, h1);
    state.previous = previous;
    state.before = before;
    state.idleCount = idle;
    return horizontalMax (found);
}
#endif
