// The SSE2 set: separate multiplies and adds in the order the framework's stages use, two channels a
// register.
#include "HalfBandKernels.h"

#include <emmintrin.h>

namespace krel
{
namespace
{
// Unaligned, because the frame offsets used move in 16-byte steps.
inline __m128d load (const double* p) noexcept { return _mm_loadu_pd (p); }

// Each __m128d holds one stereo frame, so every operation acts on both channels; output frame 2i
// sits at out + 4i, and x needs span history frames before it.
void firUpBlock (const double* x, double* out, int n, const double* taps, int pairs, double centre) noexcept
{
    const int span = 2 * pairs - 1;
    const __m128d mid = _mm_set1_pd (centre);
    int i = 0;

    // Four frames at a time: four independent sums share every coefficient load.
    for (; i + 4 <= n; i += 4)
    {
        // newer points at frame i and older at frame i - span, reached through the history in
        // front of x.
        const double* newer = x + 2 * i;
        const double* older = x + 2 * (i - span);
        __m128d s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd(), s2 = _mm_setzero_pd(), s3 = _mm_setzero_pd();

        for (int p = 0; p < pairs; ++p)
        {
            // One broadcast per tap serves all four sums; each sum adds the symmetric pair first,
            // then multiplies, then accumulates, for p from 0 upward.
            const __m128d c = _mm_set1_pd (taps[p]);
            const double* a = newer - 2 * p;
            const double* b = older + 2 * p;
            s0 = _mm_add_pd (s0, _mm_mul_pd (_mm_add_pd (load (a),     load (b)),     c));
            s1 = _mm_add_pd (s1, _mm_mul_pd (_mm_add_pd (load (a + 2), load (b + 2)), c));
            s2 = _mm_add_pd (s2, _mm_mul_pd (_mm_add_pd (load (a + 4), load (b + 4)), c));
            s3 = _mm_add_pd (s3, _mm_mul_pd (_mm_add_pd (load (a + 6), load (b + 6)), c));
        }

        // Odd output frames are centre times frame i - (pairs - 1); with pairs 3 that reads x[i -
        // 2].
        const double* centreFrame = x + 2 * (i - (pairs - 1));
        double* o = out + 4 * i;
        _mm_storeu_pd (o,      s0);  _mm_storeu_pd (o + 2,  _mm_mul_pd (mid, load (centreFrame)));
        _mm_storeu_pd (o + 4,  s1);  _mm_storeu_pd (o + 6,  _mm_mul_pd (mid, load (centreFrame + 2)));
        _mm_storeu_pd (o + 8,  s2);  _mm_storeu_pd (o + 10, _mm_mul_pd (mid, load (centreFrame + 4)));
        _mm_storeu_pd (o + 12, s3);  _mm_storeu_pd (o + 14, _mm_mul_pd (mid, load (centreFrame + 6)));
    }

    // The remaining frames, fewer than four, use the same per-frame order of operations, so the
    // results match however blocks are split.
    for (; i < n; ++i)
    {
        const double* newer = x + 2 * i;
        const double* older = x + 2 * (i - span);
        __m128d s = _mm_setzero_pd();

        for (int p = 0; p < pairs; ++p)
            s = _mm_add_pd (s, _mm_mul_pd (_mm_add_pd (load (newer - 2 * p), load (older + 2 * p)), _mm_set1_pd (taps[p])));

        _mm_storeu_pd (out + 4 * i, s);
        // This is the same plain multiply as in the four-frame loop, so the odd output is
        // identical in either loop.
        _mm_storeu_pd (out + 4 * i + 2, _mm_mul_pd (mid, load (x + 2 * (i - (pairs - 1)))));
    }
}

// One output frame per even-phase frame; odd needs pairs frames of history before it.
void firDownBlock (const double* even, const double* odd, double* out, int n, const double* taps, int pairs, double centre) noexcept
{
    const int span = 2 * pairs - 1;
    const __m128d mid = _mm_set1_pd (centre);
    int i = 0;

    for (; i + 4 <= n; i += 4)
    {
        const double* newer = even + 2 * i;
        const double* older = even + 2 * (i - span);
        __m128d s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd(), s2 = _mm_setzero_pd(), s3 = _mm_setzero_pd();

        for (int p = 0; p < pairs; ++p)
        {
            const __m128d c = _mm_set1_pd (taps[p]);
            const double* a = newer - 2 * p;
            const double* b = older + 2 * p;
            s0 = _mm_add_pd (s0, _mm_mul_pd (_mm_add_pd (load (a),     load (b)),     c));
            s1 = _mm_add_pd (s1, _mm_mul_pd (_mm_add_pd (load (a + 2), load (b + 2)), c));
            s2 = _mm_add_pd (s2, _mm_mul_pd (_mm_add_pd (load (a + 4), load (b + 4)), c));
            s3 = _mm_add_pd (s3, _mm_mul_pd (_mm_add_pd (load (a + 6), load (b + 6)), c));
        }

        // The centre tap reads the odd phase pairs frames back; with pairs 3 that is odd[i - 3].
        const double* delayed = odd + 2 * (i - pairs);
        double* o = out + 2 * i;
        _mm_storeu_pd (o,     _mm_add_pd (s0, _mm_mul_pd (load (delayed),     mid)));
        _mm_storeu_pd (o + 2, _mm_add_pd (s1, _mm_mul_pd (load (delayed + 2), mid)));
        _mm_storeu_pd (o + 4, _mm_add_pd (s2, _mm_mul_pd (load (delayed + 4), mid)));
        _mm_storeu_pd (o + 6, _mm_add_pd (s3, _mm_mul_pd (load (delayed + 6), mid)));
    }

    // Leftover frames repeat the same sequence one frame at a time.
    for (; i < n; ++i)
    {
        const double* newer = even + 2 * i;
        const double* older = even + 2 * (i - span);
        __m128d s = _mm_setzero_pd();

        for (int p = 0; p < pairs; ++p)
            s = _mm_add_pd (s, _mm_mul_pd (_mm_add_pd (load (newer - 2 * p), load (older + 2 * p)), _mm_set1_pd (taps[p])));

        // The centre product is added after the full sum, as in the four-frame loop.
        _mm_storeu_pd (out + 2 * i, _mm_add_pd (s, _mm_mul_pd (load (odd + 2 * (i - pairs)), mid)));
    }
}

// One all-pass section on a frame; the state is updated in place.
inline __m128d section (__m128d a, __m128d& s, __m128d x) noexcept
{
    // Example: a = 0.5, s = 0, x = 1 gives y = 0.5 and a new state of 1 - 0.25 = 0.75.
    const __m128d y = _mm_add_pd (_mm_mul_pd (a, x), s);
    s = _mm_sub_pd (x, _mm_mul_pd (a, y));
    return y;
}

// Fixed > 0: the section count is known here and the states live in registers for the whole block.
template <int Fixed>
void allpassUpWith (const double* x, double* out, int n, const double* k, double* st, int sections) noexcept
{
    // With a fixed count the arrays are sized exactly; the sections are flattened, direct ones
    // first at 0 to direct - 1 and delayed ones after them.
    constexpr int capacity = Fixed > 0 ? Fixed : HalfBandKernels::maxAllpassSections;
    const int count = Fixed > 0 ? Fixed : sections;
    const int direct = count - count / 2, delayed = count / 2;
    __m128d a[capacity], s[capacity];

    // Direct section j uses lanes 0 and 1 of group j: a_j twice, and the left and right state.
    for (int j = 0; j < direct; ++j)  { a[j] = load (k + 4 * j);              s[j] = load (st + 4 * j); }
    // Delayed section j uses lanes 2 and 3 of group j; when count is odd, the last group's b lanes
    // are never read.
    for (int j = 0; j < delayed; ++j) { a[direct + j] = load (k + 4 * j + 2); s[direct + j] = load (st + 4 * j + 2); }

    for (int i = 0; i < n; ++i)
    {
        const __m128d in = load (x + 2 * i);
        // Both paths start from the same frame; the direct path fills output frame 2i and the
        // delayed path frame 2i + 1.
        __m128d d = in, e = in;
        for (int j = 0; j < direct; ++j)
            d = section (a[j], s[j], d);
        for (int j = direct; j < count; ++j)
            e = section (a[j], s[j], e);
        // The two stores put the direct and delayed results in consecutive output frames.
        _mm_storeu_pd (out + 4 * i, d);
        _mm_storeu_pd (out + 4 * i + 2, e);
    }

    // States return to the group layout they were read from, once per block.
    for (int j = 0; j < direct; ++j)  _mm_storeu_pd (st + 4 * j, s[j]);
    for (int j = 0; j < delayed; ++j) _mm_storeu_pd (st + 4 * j + 2, s[direct + j]);
}

template <int Fixed>
void allpassDownWith (const double* u, double* out, int n, const double* k, double* st, double* held, int sections) noexcept
{
    constexpr int capacity = Fixed > 0 ? Fixed : HalfBandKernels::maxAllpassSections;
    const int count = Fixed > 0 ? Fixed : sections;
    const int direct = count - count / 2, delayed = count / 2;
    __m128d a[capacity], s[capacity];

    for (int j = 0; j < direct; ++j)  { a[j] = load (k + 4 * j);              s[j] = load (st + 4 * j); }
    for (int j = 0; j < delayed; ++j) { a[direct + j] = load (k + 4 * j + 2); s[direct + j] = load (st + 4 * j + 2); }

    const __m128d half = _mm_set1_pd (0.5);
    // previous starts from held, the delayed output of the previous block's last frame pair.
    __m128d previous = load (held);

    for (int i = 0; i < n; ++i)
    {
        // d takes high-rate frame 2i for the direct path, and e takes frame 2i + 1 for the delayed
        // path.
        __m128d d = load (u + 4 * i), e = load (u + 4 * i + 2);
        for (int j = 0; j < direct; ++j)
            d = section (a[j], s[j], d);
        for (int j = direct; j < count; ++j)
            e = section (a[j], s[j], e);
        // Adds the previous pair's delayed output, then halves; previous 0.2 and d 0.6 give 0.4.
        _mm_storeu_pd (out + 2 * i, _mm_mul_pd (_mm_add_pd (previous, d), half));
        previous = e;
    }

    // Written back so the next block continues without a gap; the stage's reset zeroes it.
    _mm_storeu_pd (held, previous);
    for (int j = 0; j < direct; ++j)  _mm_storeu_pd (st + 4 * j, s[j]);
    for (int j = 0; j < delayed; ++j) _mm_storeu_pd (st + 4 * j + 2, s[direct + j]);
}

void allpassUpBlock (const double* x, double* out, int n, const double* k, double* st, int sections) noexcept
{
    // Counts 1 to 10 get specialised instances; any other count, including counts above 10, takes
    // Fixed = 0 with arrays for maxAllpassSections.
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

void allpassDownBlock (const double* u, double* out, int n, const double* k, double* st, double* held, int sections) noexcept
{
    // The down direction uses the same dispatch.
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

// Built once on first use, this set needs only SSE2 and reports wide as false.
const HalfBandKernels& HalfBandKernels::baseline() noexcept
{
    static const HalfBandKernels set { firUpBlock, firDownBlock, allpassUpBlock, allpassDownBlock, false };
    return set;
}
} // namespace krel
