// The AVX2+FMA set: two frames a register in the FIRs, the direct and the delayed all-pass path side by
// side in one register. Every function carries its own target attribute, so this file builds with the
// baseline flags and runs only where HalfBandKernels::avx2Fma() was chosen after a CPU check.
// Built with -ffp-contract=off (dsp/CMakeLists.txt): the fused operations are exactly the ones written.
#include "HalfBandKernels.h"
#include "SimdTarget.h"

#if KREL_HAS_X86_TARGETS
 #include <immintrin.h>

namespace krel
{
namespace
{
// The offsets used move in steps of one frame (16 bytes), so 32-byte alignment cannot be assumed;
// each 256-bit load covers two stereo frames.
KREL_TARGET_AVX2_FMA inline __m256d load4 (const double* p) noexcept { return _mm256_loadu_pd (p); }
KREL_TARGET_AVX2_FMA inline __m128d load2 (const double* p) noexcept { return _mm_loadu_pd (p); }

// [even i, even i+1] and [odd i, odd i+1] into frames 2i, 2i+1, 2i+2, 2i+3.
KREL_TARGET_AVX2_FMA inline void storeInterleaved (double* out, __m256d even, __m256d odd) noexcept
{
    // Selector 0x20 joins the low halves (frame i of each input) and 0x31 the high halves (frame i
    // + 1), so the output order is even, odd, even, odd.
    _mm256_storeu_pd (out,     _mm256_permute2f128_pd (even, odd, 0x20));
    _mm256_storeu_pd (out + 4, _mm256_permute2f128_pd (even, odd, 0x31));
}

// Each input frame yields two output frames, so output frame 2i is written at out + 4i; x must
// have span valid history frames before it, reached through negative offsets.
KREL_TARGET_AVX2_FMA void firUpBlock (const double* x, double* out, int n, const double* taps, int pairs, double centre) noexcept
{
    const int span = 2 * pairs - 1;
    const __m256d mid = _mm256_set1_pd (centre);
    int i = 0;

    // Eight frames at a time in four independent sums.
    for (; i + 8 <= n; i += 8)
    {
        const double* newer = x + 2 * i;
        const double* older = x + 2 * (i - span);
        __m256d s0 = _mm256_setzero_pd(), s1 = _mm256_setzero_pd(), s2 = _mm256_setzero_pd(), s3 = _mm256_setzero_pd();

        // newer - 2p walks back from frame i while older + 2p walks forward from frame i - span,
        // so each step adds one symmetric pair before a single fused multiply-add per lane.
        // Example with pairs 3 and span 5: p = 0 pairs x[i] with x[i - 5], and p = 2 pairs x[i -
        // 2] with x[i - 3].
        for (int p = 0; p < pairs; ++p)
        {
            const __m256d c = _mm256_broadcast_sd (taps + p);
            const double* a = newer - 2 * p;
            const double* b = older + 2 * p;
            // s0 to s3 cover frames i to i + 7, two at a time; the four independent chains hide
            // the latency of the fused operation.
            s0 = _mm256_fmadd_pd (_mm256_add_pd (load4 (a),      load4 (b)),      c, s0);
            s1 = _mm256_fmadd_pd (_mm256_add_pd (load4 (a + 4),  load4 (b + 4)),  c, s1);
            s2 = _mm256_fmadd_pd (_mm256_add_pd (load4 (a + 8),  load4 (b + 8)),  c, s2);
            s3 = _mm256_fmadd_pd (_mm256_add_pd (load4 (a + 12), load4 (b + 12)), c, s3);
        }

        // The odd outputs are the centre tap times frame i - (pairs - 1), one plain multiply that
        // is the same in all three loops.
        const double* centreFrame = x + 2 * (i - (pairs - 1));
        double* o = out + 4 * i;
        storeInterleaved (o,      s0, _mm256_mul_pd (mid, load4 (centreFrame)));
        storeInterleaved (o + 8,  s1, _mm256_mul_pd (mid, load4 (centreFrame + 4)));
        storeInterleaved (o + 16, s2, _mm256_mul_pd (mid, load4 (centreFrame + 8)));
        storeInterleaved (o + 24, s3, _mm256_mul_pd (mid, load4 (centreFrame + 12)));
    }

    // Leftover frame pairs run the same per-lane sequence as the eight-frame loop: fused
    // operations over p from 0 upward, starting from zero.
    for (; i + 2 <= n; i += 2)
    {
        const double* newer = x + 2 * i;
        const double* older = x + 2 * (i - span);
        __m256d s = _mm256_setzero_pd();

        for (int p = 0; p < pairs; ++p)
            s = _mm256_fmadd_pd (_mm256_add_pd (load4 (newer - 2 * p), load4 (older + 2 * p)), _mm256_broadcast_sd (taps + p), s);

        storeInterleaved (out + 4 * i, s, _mm256_mul_pd (mid, load4 (x + 2 * (i - (pairs - 1)))));
    }

    // The same operations on one frame, so the result does not depend on where a block ends.
    for (; i < n; ++i)
    {
        const double* newer = x + 2 * i;
        const double* older = x + 2 * (i - span);
        __m128d s = _mm_setzero_pd();

        for (int p = 0; p < pairs; ++p)
            s = _mm_fmadd_pd (_mm_add_pd (load2 (newer - 2 * p), load2 (older + 2 * p)), _mm_set1_pd (taps[p]), s);

        _mm_storeu_pd (out + 4 * i, s);
        // The low half of mid holds centre, so this matches the 256-bit multiply lane for lane.
        _mm_storeu_pd (out + 4 * i + 2, _mm_mul_pd (_mm256_castpd256_pd128 (mid), load2 (x + 2 * (i - (pairs - 1)))));
    }
}

// Same structure as firUpBlock, with one output frame per even-phase frame; odd needs pairs frames
// of history, read at odd[i - pairs].
KREL_TARGET_AVX2_FMA void firDownBlock (const double* even, const double* odd, double* out, int n, const double* taps, int pairs, double centre) noexcept
{
    const int span = 2 * pairs - 1;
    const __m256d mid = _mm256_set1_pd (centre);
    int i = 0;

    for (; i + 8 <= n; i += 8)
    {
        const double* newer = even + 2 * i;
        const double* older = even + 2 * (i - span);
        __m256d s0 = _mm256_setzero_pd(), s1 = _mm256_setzero_pd(), s2 = _mm256_setzero_pd(), s3 = _mm256_setzero_pd();

        for (int p = 0; p < pairs; ++p)
        {
            const __m256d c = _mm256_broadcast_sd (taps + p);
            const double* a = newer - 2 * p;
            const double* b = older + 2 * p;
            s0 = _mm256_fmadd_pd (_mm256_add_pd (load4 (a),      load4 (b)),      c, s0);
            s1 = _mm256_fmadd_pd (_mm256_add_pd (load4 (a + 4),  load4 (b + 4)),  c, s1);
            s2 = _mm256_fmadd_pd (_mm256_add_pd (load4 (a + 8),  load4 (b + 8)),  c, s2);
            s3 = _mm256_fmadd_pd (_mm256_add_pd (load4 (a + 12), load4 (b + 12)), c, s3);
        }

        const double* delayed = odd + 2 * (i - pairs);
        double* o = out + 2 * i;
        // The centre term enters as the last fused operation on the finished sum, the same in all
        // three loops, so an output frame never depends on which loop computed it.
        _mm256_storeu_pd (o,      _mm256_fmadd_pd (load4 (delayed),      mid, s0));
        _mm256_storeu_pd (o + 4,  _mm256_fmadd_pd (load4 (delayed + 4),  mid, s1));
        _mm256_storeu_pd (o + 8,  _mm256_fmadd_pd (load4 (delayed + 8),  mid, s2));
        _mm256_storeu_pd (o + 12, _mm256_fmadd_pd (load4 (delayed + 12), mid, s3));
    }

    for (; i + 2 <= n; i += 2)
    {
        const double* newer = even + 2 * i;
        const double* older = even + 2 * (i - span);
        __m256d s = _mm256_setzero_pd();

        for (int p = 0; p < pairs; ++p)
            s = _mm256_fmadd_pd (_mm256_add_pd (load4 (newer - 2 * p), load4 (older + 2 * p)), _mm256_broadcast_sd (taps + p), s);

        _mm256_storeu_pd (out + 2 * i, _mm256_fmadd_pd (load4 (odd + 2 * (i - pairs)), mid, s));
    }

    for (; i < n; ++i)
    {
        const double* newer = even + 2 * i;
        const double* older = even + 2 * (i - span);
        __m128d s = _mm_setzero_pd();

        for (int p = 0; p < pairs; ++p)
            s = _mm_fmadd_pd (_mm_add_pd (load2 (newer - 2 * p), load2 (older + 2 * p)), _mm_set1_pd (taps[p]), s);

        _mm_storeu_pd (out + 2 * i, _mm_fmadd_pd (load2 (odd + 2 * (i - pairs)), _mm256_castpd256_pd128 (mid), s));
    }
}

// One section on both paths at once: y = a * x + s, and the next state x - a * y written as
// (1 - a^2) * x - a * s, so the state feeds back through one fused operation instead of three.
// c holds 1 - a^2.
KREL_TARGET_AVX2_FMA inline __m256d section (__m256d a, __m256d c, __m256d& s, __m256d x) noexcept
{
    const __m256d y = _mm256_fmadd_pd (a, x, s);
    // The new state uses only x and the old state, not y, so both fused operations can issue
    // together instead of the state update waiting on y.
    s = _mm256_fnmadd_pd (a, s, _mm256_mul_pd (c, x));
    return y;
}

// Direct section j runs beside delayed section j; a direct path one section longer runs its last
// section with b = 0 in the upper half, and the upper half keeps its input.
template <int Fixed>
KREL_TARGET_AVX2_FMA inline __m256d bothPaths (const __m256d* a, const __m256d* c, __m256d* s, __m256d v, int sections) noexcept
{
    // A fixed count becomes a constant, so the loops can unroll. Example: count 5 runs sections 0
    // and 1 on both paths, then section 2 on the direct path alone.
    const int count = Fixed > 0 ? Fixed : sections;
    const int direct = count - count / 2, delayed = count / 2;

    for (int j = 0; j < delayed; ++j)
        v = section (a[j], c[j], s[j], v);

    if (direct > delayed)
        v = _mm256_blend_pd (section (a[delayed], c[delayed], s[delayed], v), v, 0xC);

    return v;
}

template <int Fixed>
KREL_TARGET_AVX2_FMA void allpassUpWith (const double* x, double* out, int n, const double* k, double* st, int sections) noexcept
{
    // There is one register per group of four doubles, so capacity is the direct count; without a
    // fixed count it is maxAllpassSections, more than the groups any allowed count needs.
    constexpr int capacity = Fixed > 0 ? Fixed - Fixed / 2 : HalfBandKernels::maxAllpassSections;
    const int count = Fixed > 0 ? Fixed : sections;
    const int groups = count - count / 2;
    __m256d a[capacity], c[capacity], s[capacity];

    for (int j = 0; j < groups; ++j)
    {
        a[j] = load4 (k + 4 * j);
        // c = 1 - a^2 per lane, computed once per block; the b = 0 lanes get c = 1.
        c[j] = _mm256_fnmadd_pd (a[j], a[j], _mm256_set1_pd (1.0));
        s[j] = load4 (st + 4 * j);
    }

    for (int i = 0; i < n; ++i)
    {
        const __m128d in = load2 (x + 2 * i);
        // Both halves get the same input frame; the lower lanes leave as direct output frame 2i
        // and the upper lanes as delayed output frame 2i + 1.
        _mm256_storeu_pd (out + 4 * i, bothPaths<Fixed> (a, c, s, _mm256_set_m128d (in, in), count));
    }

    // States go back to memory only once per block.
    for (int j = 0; j < groups; ++j)
        _mm256_storeu_pd (st + 4 * j, s[j]);
}

template <int Fixed>
KREL_TARGET_AVX2_FMA void allpassDownWith (const double* u, double* out, int n, const double* k, double* st, double* held, int sections) noexcept
{
    constexpr int capacity = Fixed > 0 ? Fixed - Fixed / 2 : HalfBandKernels::maxAllpassSections;
    const int count = Fixed > 0 ? Fixed : sections;
    const int groups = count - count / 2;
    __m256d a[capacity], c[capacity], s[capacity];

    for (int j = 0; j < groups; ++j)
    {
        a[j] = load4 (k + 4 * j);
        c[j] = _mm256_fnmadd_pd (a[j], a[j], _mm256_set1_pd (1.0));
        s[j] = load4 (st + 4 * j);
    }

    const __m128d half = _mm_set1_pd (0.5);
    __m128d previous = load2 (held);

    for (int i = 0; i < n; ++i)
    {
        // One load puts high-rate frame 2i in the direct lanes and frame 2i + 1 in the delayed
        // lanes.
        const __m256d v = bothPaths<Fixed> (a, c, s, load4 (u + 4 * i), count);
        // The delayed result of the previous frame pair is added before halving; at i = 0 it comes
        // from held, which carries it across blocks.
        _mm_storeu_pd (out + 2 * i, _mm_mul_pd (_mm_add_pd (previous, _mm256_castpd256_pd128 (v)), half));
        previous = _mm256_extractf128_pd (v, 1);
    }

    // held keeps the last delayed output for the next block's first frame.
    _mm_storeu_pd (held, previous);
    for (int j = 0; j < groups; ++j)
        _mm256_storeu_pd (st + 4 * j, s[j]);
}

KREL_TARGET_AVX2_FMA void allpassUpBlock (const double* x, double* out, int n, const double* k, double* st, int sections) noexcept
{
    // Counts 1 to 10 get compile-time instances; any other count runs the generic Fixed = 0
    // version, whose arrays are sized for maxAllpassSections.
    switch (sections)
    {
        case 1:  allpassUpWith<1>  (x, out, n, k, st, sections); break;
        case 2:  allpassUpWith<2>  (x, out, n, k, st, sections); break;
        case 3:  allpassUpWith<3>  (x, out, n, k, st, sections); break;
        case 4:  allpassUpWith<4>  (x, out, n, k, st, sections); break;
        case 5:  allpassUpWith<5>  (x, out, n, k, st, sections); break;
        case 6:  allpassUpWith<6>  (x, out, n, k, st, sections); break;
        case 7:  allpassUpWith<7>  (x, out, n, k, st, sections); break;
        case 8:  allpassUpWith<8>  (x, out, n, k, st, sections); break;
        case 9:  allpassUpWith<9>  (x, out, n, k, st, sections); break;
        case 10: allpassUpWith<10> (x, out, n, k, st, sections); break;
        default: allpassUpWith<0>  (x, out, n, k, st, sections); break;
    }
}

KREL_TARGET_AVX2_FMA void allpassDownBlock (const double* u, double* out, int n, const double* k, double* st, double* held, int sections) noexcept
{
    switch (sections)
    {
        case 1:  allpassDownWith<1>  (u, out, n, k, st, held, sections); break;
        case 2:  allpassDownWith<2>  (u, out, n, k, st, held, sections); break;
        case 3:  allpassDownWith<3>  (u, out, n, k, st, held, sections); break;
        case 4:  allpassDownWith<4>  (u, out, n, k, st, held, sections); break;
        case 5:  allpassDownWith<5>  (u, out, n, k, st, held, sections); break;
        case 6:  allpassDownWith<6>  (u, out, n, k, st, held, sections); break;
        case 7:  allpassDownWith<7>  (u, out, n, k, st, held, sections); break;
        case 8:  allpassDownWith<8>  (u, out, n, k, st, held, sections); break;
        case 9:  allpassDownWith<9>  (u, out, n, k, st, held, sections); break;
        case 10: allpassDownWith<10> (u, out, n, k, st, held, sections); break;
        default: allpassDownWith<0>  (u, out, n, k, st, held, sections); break;
    }
}
} // namespace

// Built once on first call as a function-local static and returned by reference; the caller must
// already have found AVX2 and FMA on the processor.
const HalfBandKernels& HalfBandKernels::avx2Fma() noexcept
{
    static const HalfBandKernels set { firUpBlock, firDownBlock, allpassUpBlock, allpassDownBlock, true };
    return set;
}
} // namespace krel
#else
namespace krel
{
// When the target attributes are unavailable, the baseline set is returned instead and its wide
// flag reads false.
const HalfBandKernels& HalfBandKernels::avx2Fma() noexcept
{
    return baseline();
}
} // namespace krel
#endif
