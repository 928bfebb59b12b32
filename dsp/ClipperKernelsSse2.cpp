// The baseline set: the per-sample work two samples at a time with SSE2 where available (every x86-64
// target), one at a time after the pairs and where the build targets no SSE2. The scalar code is the
// reference: the paired code repeats it operation for operation.
// Built with -ffp-contract=off (dsp/CMakeLists.txt): nothing is fused, so every path rounds alike.
#include "ClipperKernels.h"

#include <algorithm>
#include <cmath>

#ifndef KREL_CLIPPER_SSE2   // may be set to 0 to build the plain scalar code
 #if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
  // Set when the compiler targets SSE2: GCC and Clang define __SSE2__, MSVC defines _M_X64 on x64,
  // or _M_IX86_FP >= 2 on 32-bit x86.
  #define KREL_CLIPPER_SSE2 1
 #else
  // Without SSE2 every loop below runs only its scalar tail, which then covers the whole range.
  #define KREL_CLIPPER_SSE2 0
 #endif
#endif
#if KREL_CLIPPER_SSE2
 #include <emmintrin.h>
#endif

namespace krel
{
namespace
{
using Kernel = ClipCurve::Kernel;
using Shape = ClipperKernels::Shape;
// The same factor Clipper::refreshCeiling multiplies by before Kernel::naturalExp, so
// ceilingsBlock produces the very ceiling values the steady path already holds.
constexpr double nepersPerDb = Kernel::nepersPerDb;
// Clamping to +-1e100 keeps (|v| - 1)^2 near 1e200, below the largest double; at such levels the
// clip gives +-1 either way.
constexpr double hugeLevel = 1.0e100;   // beyond this the anti-aliasing squares would overflow

// Infinities and NaN become 0.0, so they never reach a curve, the DELTA output or the stored
// previous sample.
inline double sanitise (double s) noexcept { return std::isfinite (s) ? s : 0.0; }
// Magnitudes below 1e-30 become +0.0; Paired::flushTiny zeroes the same lanes, so both paths hand
// on the same previous sample.
inline double flushTiny (double h) noexcept { return std::abs (h) < 1.0e-30 ? 0.0 : h; }

// v < lo ? lo : (v > hi ? hi : v), written as max then min like the paired code.
inline double clampTo (double v, double lo, double hi) noexcept
{
    // With a NaN v the comparison fails and lo is taken, just as _mm_max_pd (v, lo) returns its
    // second operand on NaN, so scalar and paired clamps agree even there.
    v = v > lo ? v : lo;
    return v < hi ? v : hi;
}

// Antiderivative of the clip residual clamp(v) - v: 0 inside +-1, -(|v| - 1)^2 / 2 beyond.
inline double residualIntegral (double v) noexcept
{
    const double over = std::abs (v) - 1.0;
    // Continuous at |v| = 1, where both branches give 0, and even in v: v = 3 and v = -3 both give
    // (-0.5 * 2) * 2 = -2.
    return std::abs (v) <= 1.0 ? 0.0 : (-0.5 * over) * over;
}

// The scalar reference, choosing the shape per call; it serves the transition tail and, with a
// constant shape, the steady tail.
double shape (Shape s, const Kernel& k, double h, double previous) noexcept
{
    switch (s)
    {
        case Shape::antiAliased: return ClipperKernels::antiAliasedHardClip (h, previous);
        // copysign restores the sign of h, including that of -0.0, onto the magnitude curve.
        case Shape::classic:     return std::copysign (k.classicMagnitude (std::abs (h)), h);
        case Shape::knee:        return std::copysign (k.kneeMagnitude (std::abs (h)), h);
        case Shape::clamp:
        // Unknown Shape values also clamp to +-1.
        default:                 return clampTo (h, -1.0, 1.0);
    }
}

#if KREL_CLIPPER_SSE2
// Two doubles with the arithmetic the shared polynomials use.
struct Lanes
{
    // Only + and * exist, each one _mm_add_pd or _mm_mul_pd, and a double converts implicitly to a
    // broadcast, so the Kernel polynomials called with Lanes below run on two lanes with the same
    // operations.
    __m128d v;
    Lanes (double d) noexcept : v (_mm_set1_pd (d)) {}
    Lanes (__m128d x) noexcept : v (x) {}
    friend Lanes operator+ (Lanes a, Lanes b) noexcept { return _mm_add_pd (a.v, b.v); }
    friend Lanes operator* (Lanes a, Lanes b) noexcept { return _mm_mul_pd (a.v, b.v); }
};

// SSE2 counterparts of the scalar helpers and of Kernel's functions, each written in the same
// operation order so every lane rounds as the scalar code does.
struct Paired
{
    static __m128d all (double v) noexcept            { return _mm_set1_pd (v); }
    static __m128i allBits (std::uint64_t v) noexcept { return _mm_set1_epi64x (static_cast<long long> (v)); }
    // Bitwise blend; the masks come from comparisons, so each lane is all ones or all zeros.
    static __m128d select (__m128d mask, __m128d yes, __m128d no) noexcept
    {
        return _mm_or_pd (_mm_and_pd (mask, yes), _mm_andnot_pd (mask, no));
    }
    static __m128d signMask() noexcept    { return _mm_castsi128_pd (allBits (0x8000000000000000ULL)); }
    static __m128d abs (__m128d v) noexcept { return _mm_andnot_pd (signMask(), v); }
    // Copies lane 1 into both lanes, so _mm_cvtsd_f64 then reads the second sample of a pair.
    static __m128d high (__m128d v) noexcept { return _mm_unpackhi_pd (v, v); }

    static __m128d sanitise (__m128d v) noexcept
    {
        // The compare fails for NaN and for infinities, and the all-zero mask turns those lanes
        // into +0.0, as scalar sanitise does.
        return _mm_and_pd (_mm_cmple_pd (abs (v), all (1.7976931348623157e308)), v);
    }
    static __m128d flushTiny (__m128d h) noexcept { return _mm_andnot_pd (_mm_cmplt_pd (abs (h), all (1.0e-30)), h); }
    // max before min, the order clampTo follows, so NaN lanes end as lo in both.
    static __m128d clampTo (__m128d v, double lo, double hi) noexcept { return _mm_min_pd (_mm_max_pd (v, all (lo)), all (hi)); }

    // Kernel::naturalLog on both lanes.
    static __m128d naturalLog (__m128d a) noexcept
    {
        const __m128i bits = _mm_castpd_si128 (a);
        // The exponent field is isolated with integer adds and masks on the 64-bit pattern;
        // removing it and adding oneBits gives the mantissa value m.
        const __m128i eBits = _mm_and_si128 (_mm_add_epi64 (bits, allBits (Kernel::logOffset)), allBits (Kernel::exponentMask));
        const __m128d m = _mm_castsi128_pd (_mm_add_epi64 (_mm_sub_epi64 (bits, eBits), allBits (Kernel::oneBits)));
        // Shifting the field down and OR-ing it into the bits of twoTo52Bits, then subtracting
        // logExponentBias as a double, turns the integer exponent into a double without a packed
        // 64-bit conversion, which SSE2 lacks.
        const __m128d e = _mm_sub_pd (_mm_castsi128_pd (_mm_or_si128 (_mm_srli_epi64 (eBits, 52), allBits (Kernel::twoTo52Bits))),
                                      all (Kernel::logExponentBias));
        const __m128d s = _mm_div_pd (_mm_sub_pd (m, all (1.0)), _mm_add_pd (m, all (1.0)));
        const __m128d z = _mm_mul_pd (s, s);
        const __m128d twoS = _mm_add_pd (s, s);
        const __m128d p = Kernel::logPolynomial (Lanes (z)).v;
        // ln(m) as 2s + 2s*z*p(z) with s = (m - 1) / (m + 1) and z = s*s, plus e*ln2 for the
        // exponent.
        return _mm_add_pd (_mm_mul_pd (e, all (Kernel::ln2)), _mm_add_pd (twoS, _mm_mul_pd (_mm_mul_pd (twoS, z), p)));
    }

    // Kernel::naturalExp on both lanes.
    static __m128d naturalExp (__m128d x) noexcept
    {
        const __m128d shifted = _mm_add_pd (_mm_mul_pd (x, all (Kernel::log2e)), all (Kernel::roundingShifter));
        // k is x*log2e after adding and subtracting roundingShifter; r is the remainder x - k*ln2,
        // taken in a high and a low part.
        const __m128d k = _mm_sub_pd (shifted, all (Kernel::roundingShifter));
        const __m128d r = _mm_sub_pd (_mm_sub_pd (x, _mm_mul_pd (k, all (Kernel::ln2High))), _mm_mul_pd (k, all (Kernel::ln2Low)));
        const __m128d p = Kernel::expPolynomial (Lanes (r)).v;
        // 1023 is added to the integer bits of shifted and moved into the exponent field, giving
        // the power of two that scales exp(r).
        const __m128i scale = _mm_slli_epi64 (_mm_add_epi64 (_mm_castpd_si128 (shifted), allBits (1023)), 52);
        return _mm_mul_pd (p, _mm_castsi128_pd (scale));
    }

    // Kernel::kneeMagnitude on both lanes.
    static __m128d kneeMagnitude (const Kernel& k, __m128d a) noexcept
    {
        // t is the input level in dB past kneeStartDb, in units of inverseWidth; with kneeStartDb
        // = -6, kneeWidthDb = 6, inverseWidth = 1/6 and a at -3 dB, t = 0.5.
        const __m128d t = _mm_mul_pd (_mm_sub_pd (_mm_mul_pd (all (Kernel::dbPerNeper), naturalLog (a)), all (k.kneeStartDb)),
                                      all (k.inverseWidth));
        // bend = t - t*t/2; for t = 0.5 that is 0.375, so level = -6 + 6 * 0.375 = -3.75 dB,
        // capped at 0 dB below.
        const __m128d bend = _mm_sub_pd (t, _mm_mul_pd (_mm_mul_pd (all (0.5), t), t));
        const __m128d level = _mm_min_pd (_mm_add_pd (all (k.kneeStartDb), _mm_mul_pd (all (k.kneeWidthDb), bend)), all (0.0));
        const __m128d exponent = _mm_max_pd (_mm_mul_pd (level, all (Kernel::nepersPerDb)), all (Kernel::minExponent));
        const __m128d out = _mm_min_pd (naturalExp (exponent), all (1.0));
        // Both branches are computed for every lane; lanes with t at or past the wall output
        // exactly 1, lanes at or below the knee start keep a unchanged.
        const __m128d knee = select (_mm_cmpge_pd (t, all (k.wall)), all (1.0), out);
        return select (_mm_cmple_pd (a, all (k.kneeStartLinear)), a, knee);
    }

    // Kernel::classicMagnitude on both lanes.
    static __m128d classicMagnitude (const Kernel& k, __m128d a) noexcept
    {
        const __m128d a2 = _mm_mul_pd (a, a);
        __m128d power = a, square = a2;
        // power ends as a^(2*halfLower + 1) by squaring and multiplying over the low four bits of
        // halfLower: halfLower = 5 gives a * a^2 * a^8 = a^11.
        const int m = k.halfLower;
        if (m & 1) power = _mm_mul_pd (power, square);
        square = _mm_mul_pd (square, square);
        if (m & 2) power = _mm_mul_pd (power, square);
        square = _mm_mul_pd (square, square);
        if (m & 4) power = _mm_mul_pd (power, square);
        square = _mm_mul_pd (square, square);
        if (m & 8) power = _mm_mul_pd (power, square);
        const __m128d bent = _mm_sub_pd (_mm_mul_pd (all (k.slope), a),
                                         _mm_mul_pd (power, _mm_add_pd (all (k.lowerWeight), _mm_mul_pd (all (k.upperWeight), a2))));
        // Inputs of 1 or more give exactly 1; below that the bent polynomial is capped at 1.
        return select (_mm_cmpge_pd (a, all (1.0)), all (1.0), _mm_min_pd (bent, all (1.0)));
    }

    static __m128d residualIntegral (__m128d v) noexcept
    {
        const __m128d over = _mm_sub_pd (abs (v), all (1.0));
        // andnot zeroes the lanes inside +-1, matching the scalar branch.
        return _mm_andnot_pd (_mm_cmple_pd (abs (v), all (1.0)), _mm_mul_pd (_mm_mul_pd (all (-0.5), over), over));
    }

    // Clipper::antiAliasedHardClip on both lanes.
    static __m128d antiAliasedHardClip (__m128d h, __m128d p) noexcept
    {
        // Lanes where both the sample and the one before it lie inside +-1 return h untouched
        // below.
        const __m128d inside = _mm_and_pd (_mm_cmple_pd (abs (h), all (1.0)), _mm_cmple_pd (abs (p), all (1.0)));
        const __m128d hc = clampTo (h, -hugeLevel, hugeLevel), pc = clampTo (p, -hugeLevel, hugeLevel);
        const __m128d d = _mm_sub_pd (hc, pc);
        const __m128d mid = _mm_mul_pd (all (0.5), _mm_add_pd (hc, pc));
        const __m128d nearResidual = _mm_sub_pd (clampTo (mid, -1.0, 1.0), mid);
        const __m128d farResidual = _mm_div_pd (_mm_sub_pd (residualIntegral (hc), residualIntegral (pc)), d);
        // Both residuals are computed on every lane; where d is tiny or zero the quotient may be
        // huge or NaN, but that lane takes the midpoint residual instead.
        const __m128d r = select (_mm_cmplt_pd (abs (d), all (1.0e-6)), nearResidual, farResidual);
        return select (inside, h, clampTo (_mm_add_pd (hc, r), -1.0, 1.0));
    }

    // The odd curves: magnitude with the sign of h.
    template <typename Magnitude>
    static __m128d odd (__m128d h, Magnitude magnitude) noexcept
    {
        // The magnitude of |h| with h's sign bit OR-ed on, the counterpart of copysign in the
        // scalar shape.
        return _mm_or_pd (magnitude (abs (h)), _mm_and_pd (h, signMask()));
    }

    // The knee, without the logarithm and the exponential when both samples are below its start
    // (unchanged) or surely past its wall (the ceiling): the same bits as the full computation.
    static __m128d kneeOrOutside (const Kernel& k, __m128d h, double pastWall) noexcept
    {
        const __m128d a = abs (h);
        const __m128d below = _mm_cmple_pd (a, all (k.kneeStartLinear));
        const __m128d beyond = _mm_cmpge_pd (a, all (pastWall));
        // Mask 3 means each lane is either below the knee start (kept as h) or at least pastWall
        // (+-1 with h's sign); otherwise both lanes take the full knee.
        if (_mm_movemask_pd (_mm_or_pd (below, beyond)) == 3)
            return select (below, h, _mm_or_pd (all (1.0), _mm_and_pd (h, signMask())));
        return odd (h, [&k] (__m128d m) { return kneeMagnitude (k, m); });
    }

    // if constexpr fixes the shape at compile time for the steady loops; the runtime overload
    // below serves transitions, whose shapes come in per segment.
    template <Shape S>
    static __m128d shape (const Kernel& k, __m128d h, __m128d previous) noexcept
    {
        if constexpr (S == Shape::antiAliased)
            return antiAliasedHardClip (h, previous);
        else if constexpr (S == Shape::classic)
            return odd (h, [&k] (__m128d a) { return classicMagnitude (k, a); });
        else if constexpr (S == Shape::knee)
            return odd (h, [&k] (__m128d a) { return kneeMagnitude (k, a); });
        else
            return clampTo (h, -1.0, 1.0);
    }

    static __m128d shape (Shape s, const Kernel& k, __m128d h, __m128d previous) noexcept
    {
        switch (s)
        {
            case Shape::antiAliased: return shape<Shape::antiAliased> (k, h, previous);
            case Shape::classic:     return shape<Shape::classic> (k, h, previous);
            case Shape::knee:        return shape<Shape::knee> (k, h, previous);
            case Shape::clamp:
            default:                 return shape<Shape::clamp> (k, h, previous);
        }
    }
};
#endif

//==============================================================================
bool allWithinBlock (const double* data, int numSamples, double limit) noexcept
{
    // In runs, so that a loud block is recognised early. NaN counts as outside.
    constexpr int run = 64;
    // Runs of 64: a block of 200 is checked as 0-63, 64-127, 128-191 and 192-199, returning false
    // after the first run that holds a sample beyond the limit.
    for (int start = 0; start < numSamples; start += run)
    {
        const int end = std::min (numSamples, start + run);
        int i = start;
        bool inside = true;
#if KREL_CLIPPER_SSE2
        const __m128d vLimit = Paired::all (limit);
        // Starts all ones; a NaN or over-limit sample fails cmple and clears its lane for the rest
        // of the run.
        __m128d within = _mm_castsi128_pd (_mm_set1_epi32 (-1));
        for (; i + 2 <= end; i += 2)
            within = _mm_and_pd (within, _mm_cmple_pd (Paired::abs (_mm_loadu_pd (data + i)), vLimit));
        inside = _mm_movemask_pd (within) == 3;
#endif
        for (; i < end; ++i)
            inside = inside && std::abs (data[i]) <= limit;
        if (! inside)
            return false;
    }
    return true;
}

// Pairs and tail give the same bits, so a sample's ceiling does not depend on whether it lands in
// a pair.
void ceilingsBlock (const double* ceilingDb, double* linear, double* inverse, int n) noexcept
{
    int j = 0;
#if KREL_CLIPPER_SSE2
    for (; j + 2 <= n; j += 2)
    {
        const __m128d lin = Paired::naturalExp (_mm_mul_pd (_mm_loadu_pd (ceilingDb + j), Paired::all (nepersPerDb)));
        _mm_storeu_pd (linear + j, lin);
        _mm_storeu_pd (inverse + j, _mm_div_pd (Paired::all (1.0), lin));
    }
#endif
    for (; j < n; ++j)
    {
        linear[j] = Kernel::naturalExp (ceilingDb[j] * nepersPerDb);
        inverse[j] = 1.0 / linear[j];
    }
}

void transitionBlock (const ClipperKernels::Transition& segment, double* data, int count, double& previousSample) noexcept
{
    const double* const linear = segment.linear;
    const double* const inverse = segment.inverse;
    const double* const weight = segment.weight;
    const double* const gain = segment.gain;
    const Shape now = segment.now, before = segment.before;
    const Kernel& nowKernel = *segment.nowKernel;
    const Kernel& beforeKernel = *segment.beforeKernel;
    const bool delta = segment.delta;
    // Read from weight[0] only: the weights come from a count that only falls, so a zero first
    // weight means every weight in the segment is zero.
    [[maybe_unused]] const bool crossfading = weight[0] > 0.0;   // the weights only fall within a segment

    double previous = previousSample;
    int j = 0;

#if KREL_CLIPPER_SSE2
    __m128d last = Paired::all (previous);   // lane 1: the sample before the pair
    for (; j + 2 <= count; j += 2)
    {
        const __m128d x = Paired::sanitise (_mm_loadu_pd (data + j));
        const __m128d h = _mm_mul_pd (x, _mm_loadu_pd (inverse + j));
        const __m128d flushed = Paired::flushTiny (h);
        // Lane 0 gets the sample before the pair (lane 1 of last), lane 1 gets sample j, so each
        // lane sees its own predecessor.
        const __m128d p = _mm_shuffle_pd (last, flushed, 1);
        last = flushed;

        __m128d o = Paired::shape (now, nowKernel, h, p);
        if (crossfading)
        {
            const __m128d xf = _mm_loadu_pd (weight + j);
            const __m128d t = Paired::shape (before, beforeKernel, h, p);
            const __m128d mixed = _mm_add_pd (_mm_mul_pd (t, xf), _mm_mul_pd (o, _mm_sub_pd (Paired::all (1.0), xf)));
            // Lanes whose weight is 0 keep o, as the scalar loop skips the mix; t * 0 + o is not o
            // when t is NaN or infinite.
            o = Paired::select (_mm_cmpgt_pd (xf, Paired::all (0.0)), mixed, o);
        }
        const __m128d y = _mm_mul_pd (o, _mm_loadu_pd (linear + j));
        // DELTA gives gain*x - y, the part the curve took away, gain being the per-sample
        // compensation.
        _mm_storeu_pd (data + j, delta ? _mm_sub_pd (_mm_mul_pd (_mm_loadu_pd (gain + j), x), y) : y);
    }
    // If no pair ran, last still holds previous in both lanes, so previous is unchanged.
    previous = _mm_cvtsd_f64 (Paired::high (last));
#endif

    for (; j < count; ++j)
    {
        const double x = sanitise (data[j]);
        const double h = x * inverse[j];
        // previous still holds the sample before j here; it moves on only after both curves used
        // it.
        double o = shape (now, nowKernel, h, previous);
        if (weight[j] > 0.0)
        {
            const double t = shape (before, beforeKernel, h, previous);
            o = t * weight[j] + o * (1.0 - weight[j]);
        }
        previous = flushTiny (h);
        const double y = o * linear[j];
        data[j] = delta ? gain[j] * x - y : y;
    }

    previousSample = previous;
}

// One instance per shape and DELTA setting, so the inner loop carries no per-sample branch on
// either.
template <Shape S, bool Delta>
void steadyWith (const ClipperKernels::Steady& s, double* data, int start, int end, double& previousSample) noexcept
{
    // Local copies: data could alias the parameters as far as the compiler knows.
    const Kernel k = *s.kernel;
    const double inv = s.inverse, lin = s.linear, u = s.gain;
    [[maybe_unused]] const double pastWall = s.pastWall;

    double previous = previousSample;
    int i = start;

#if KREL_CLIPPER_SSE2
    {
        const __m128d vInv = Paired::all (inv), vLin = Paired::all (lin), vU = Paired::all (u);
        __m128d last = Paired::all (previous);   // lane 1: the sample before the pair
        __m128d h = last;
        for (; i + 2 <= end; i += 2)
        {
            const __m128d x = Paired::sanitise (_mm_loadu_pd (data + i));
            h = _mm_mul_pd (x, vInv);
            __m128d o;
            if constexpr (S == Shape::antiAliased)
            {
                const __m128d flushed = Paired::flushTiny (h);
                o = Paired::shape<S> (k, h, _mm_shuffle_pd (last, flushed, 1));
                last = flushed;
            }
            else if constexpr (S == Shape::knee)
            {
                o = Paired::kneeOrOutside (k, h, pastWall);
            }
            else
            {
                // h stands in for the previous sample, which these shapes ignore.
                o = Paired::shape<S> (k, h, h);   // only the anti-aliased clip reads the previous sample
            }
            const __m128d y = _mm_mul_pd (o, vLin);
            _mm_storeu_pd (data + i, Delta ? _mm_sub_pd (_mm_mul_pd (vU, x), y) : y);
        }
        if constexpr (S != Shape::antiAliased)
            last = Paired::flushTiny (h);
        previous = _mm_cvtsd_f64 (Paired::high (last));
    }
#endif

    for (; i < end; ++i)
    {
        const double x = sanitise (data[i]);
        const double h = x * inv;
        const double o = shape (S, k, h, previous);
        previous = flushTiny (h);
        const double y = o * lin;
        data[i] = Delta ? u * x - y : y;
    }

    previousSample = previous;
}

// Picks one of the eight steadyWith instances from the shape and the DELTA flag.
void steadyBlock (const ClipperKernels::Steady& s, double* data, int start, int end, double& previous) noexcept
{
    switch (s.shape)
    {
        case Shape::antiAliased:
            return s.delta ? steadyWith<Shape::antiAliased, true> (s, data, start, end, previous)
                           : steadyWith<Shape::antiAliased, false> (s, data, start, end, previous);
        case Shape::classic:
            return s.delta ? steadyWith<Shape::classic, true> (s, data, start, end, previous)
                           : steadyWith<Shape::classic, false> (s, data, start, end, previous);
        case Shape::knee:
            return s.delta ? steadyWith<Shape::knee, true> (s, data, start, end, previous)
                           : steadyWith<Shape::knee, false> (s, data, start, end, previous);
        case Shape::clamp:
        default:
            return s.delta ? steadyWith<Shape::clamp, true> (s, data, start, end, previous)
                           : steadyWith<Shape::clamp, false> (s, data, start, end, previous);
    }
}
} // namespace

double ClipperKernels::antiAliasedHardClip (double h, double p) noexcept
{
    // Both inside: untouched, without delay.
    if (std::abs (h) <= 1.0 && std::abs (p) <= 1.0)
        return h;

    // Far beyond any real level the squares below would overflow; the result there is +-1 anyway.
    h = clampTo (h, -hugeLevel, hugeLevel);
    p = clampTo (p, -hugeLevel, hugeLevel);

    // The mean of the residual clamp(v) - v over the segment from p to h.
    double r;
    // For almost equal endpoints the quotient would divide by a tiny difference, so the residual
    // is taken at the midpoint instead.
    if (std::abs (h - p) < 1.0e-6)
    {
        const double m = 0.5 * (h + p);
        r = clampTo (m, -1.0, 1.0) - m;
    }
    else
    {
        // Mean of clamp(v) - v from p to h: p = 1.5 and h = 0.5 give (0 - (-0.125)) / (0.5 - 1.5)
        // = -0.125, so the sample after an over comes out as 0.375.
        r = (residualIntegral (h) - residualIntegral (p)) / (h - p);
    }

    // The sample plus that mean residual, kept within the clip.
    return clampTo (h + r, -1.0, 1.0);
}

const ClipperKernels& ClipperKernels::baseline() noexcept
{
    // In member order: allWithin, ceilings, transition, steady and wide = false; avx2() starts
    // from a copy of this set and replaces only steady.
    static const ClipperKernels set { allWithinBlock, ceilingsBlock, transitionBlock, steadyBlock, false };
    return set;
}
} // namespace krel
