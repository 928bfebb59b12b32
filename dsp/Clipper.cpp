// No fused multiply-adds: the scalar and the paired code must round alike (GCC in ISO mode does not fuse).
#if defined(__clang__)
 #pragma STDC FP_CONTRACT OFF
#elif defined(_MSC_VER)
 #pragma fp_contract (off)
#endif

#include "Clipper.h"
#include "CpuFeatures.h"

#include <algorithm>
#include <cmath>

#ifndef KREL_CLIPPER_SSE2   // may be set to 0 to build the plain scalar code
 #if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
  #define KREL_CLIPPER_SSE2 1
 #else
  #define KREL_CLIPPER_SSE2 0
 #endif
#endif
#if KREL_CLIPPER_SSE2
 #include <emmintrin.h>
#endif

// The knee also runs four samples at a time where the processor has AVX2 (checked in prepare).
// Not on Windows: MinGW's GCC may spill 32-byte registers with aligned moves to a stack aligned
// to 16 bytes only, and the baseline gives the same output there anyway.
#ifndef KREL_CLIPPER_AVX2
 #if KREL_CLIPPER_SSE2 && defined(__x86_64__) && ! defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))
  #define KREL_CLIPPER_AVX2 1
 #else
  #define KREL_CLIPPER_AVX2 0
 #endif
#endif
#if KREL_CLIPPER_AVX2
 #include <immintrin.h>
#endif

// The per-sample work runs two samples at a time with SSE2 where available (every x86-64 target).
// The paired code (and the knee's four-lane code) repeats the scalar arithmetic operation for
// operation, so every sample comes out bit for bit the same whichever path and whichever block
// division it falls into.

namespace krel
{
namespace
{
using Kernel = ClipCurve::Kernel;
constexpr double nepersPerDb = Kernel::nepersPerDb;
constexpr double minCeilingDb = -240.0, maxCeilingDb = 240.0;   // keeps 10^(dB/20) and its reciprocal finite
constexpr double hugeLevel = 1.0e100;                            // beyond this the anti-aliasing squares would overflow

inline double sanitise (double s) noexcept { return std::isfinite (s) ? s : 0.0; }
inline double flushTiny (double h) noexcept { return std::abs (h) < 1.0e-30 ? 0.0 : h; }

// v < lo ? lo : (v > hi ? hi : v), written as max then min like the paired code.
inline double clampTo (double v, double lo, double hi) noexcept
{
    v = v > lo ? v : lo;
    return v < hi ? v : hi;
}

// Antiderivative of the clip residual clamp(v) - v: 0 inside +-1, -(|v| - 1)^2 / 2 beyond.
inline double residualIntegral (double v) noexcept
{
    const double over = std::abs (v) - 1.0;
    return std::abs (v) <= 1.0 ? 0.0 : (-0.5 * over) * over;
}
} // namespace

#if KREL_CLIPPER_SSE2
namespace
{
// Two doubles with the arithmetic the shared polynomials use.
struct Lanes
{
    __m128d v;
    Lanes (double d) noexcept : v (_mm_set1_pd (d)) {}
    Lanes (__m128d x) noexcept : v (x) {}
    friend Lanes operator+ (Lanes a, Lanes b) noexcept { return _mm_add_pd (a.v, b.v); }
    friend Lanes operator* (Lanes a, Lanes b) noexcept { return _mm_mul_pd (a.v, b.v); }
};
} // namespace

struct Clipper::Paired
{
    static __m128d all (double v) noexcept            { return _mm_set1_pd (v); }
    static __m128i allBits (std::uint64_t v) noexcept { return _mm_set1_epi64x (static_cast<long long> (v)); }
    static __m128d select (__m128d mask, __m128d yes, __m128d no) noexcept
    {
        return _mm_or_pd (_mm_and_pd (mask, yes), _mm_andnot_pd (mask, no));
    }
    static __m128d signMask() noexcept    { return _mm_castsi128_pd (allBits (0x8000000000000000ULL)); }
    static __m128d abs (__m128d v) noexcept { return _mm_andnot_pd (signMask(), v); }
    static __m128d high (__m128d v) noexcept { return _mm_unpackhi_pd (v, v); }

    static __m128d sanitise (__m128d v) noexcept
    {
        return _mm_and_pd (_mm_cmple_pd (abs (v), all (1.7976931348623157e308)), v);
    }
    static __m128d flushTiny (__m128d h) noexcept { return _mm_andnot_pd (_mm_cmplt_pd (abs (h), all (1.0e-30)), h); }
    static __m128d clampTo (__m128d v, double lo, double hi) noexcept { return _mm_min_pd (_mm_max_pd (v, all (lo)), all (hi)); }

    // Kernel::naturalLog on both lanes.
    static __m128d naturalLog (__m128d a) noexcept
    {
        const __m128i bits = _mm_castpd_si128 (a);
        const __m128i eBits = _mm_and_si128 (_mm_add_epi64 (bits, allBits (Kernel::logOffset)), allBits (Kernel::exponentMask));
        const __m128d m = _mm_castsi128_pd (_mm_add_epi64 (_mm_sub_epi64 (bits, eBits), allBits (Kernel::oneBits)));
        const __m128d e = _mm_sub_pd (_mm_castsi128_pd (_mm_or_si128 (_mm_srli_epi64 (eBits, 52), allBits (Kernel::twoTo52Bits))),
                                      all (Kernel::logExponentBias));
        const __m128d s = _mm_div_pd (_mm_sub_pd (m, all (1.0)), _mm_add_pd (m, all (1.0)));
        const __m128d z = _mm_mul_pd (s, s);
        const __m128d twoS = _mm_add_pd (s, s);
        const __m128d p = Kernel::logPolynomial (Lanes (z)).v;
        return _mm_add_pd (_mm_mul_pd (e, all (Kernel::ln2)), _mm_add_pd (twoS, _mm_mul_pd (_mm_mul_pd (twoS, z), p)));
    }

    // Kernel::naturalExp on both lanes.
    static __m128d naturalExp (__m128d x) noexcept
    {
        const __m128d shifted = _mm_add_pd (_mm_mul_pd (x, all (Kernel::log2e)), all (Kernel::roundingShifter));
        const __m128d k = _mm_sub_pd (shifted, all (Kernel::roundingShifter));
        const __m128d r = _mm_sub_pd (_mm_sub_pd (x, _mm_mul_pd (k, all (Kernel::ln2High))), _mm_mul_pd (k, all (Kernel::ln2Low)));
        const __m128d p = Kernel::expPolynomial (Lanes (r)).v;
        const __m128i scale = _mm_slli_epi64 (_mm_add_epi64 (_mm_castpd_si128 (shifted), allBits (1023)), 52);
        return _mm_mul_pd (p, _mm_castsi128_pd (scale));
    }

    // Kernel::kneeMagnitude on both lanes.
    static __m128d kneeMagnitude (const Kernel& k, __m128d a) noexcept
    {
        const __m128d t = _mm_mul_pd (_mm_sub_pd (_mm_mul_pd (all (Kernel::dbPerNeper), naturalLog (a)), all (k.kneeStartDb)),
                                      all (k.inverseWidth));
        const __m128d bend = _mm_sub_pd (t, _mm_mul_pd (_mm_mul_pd (all (0.5), t), t));
        const __m128d level = _mm_min_pd (_mm_add_pd (all (k.kneeStartDb), _mm_mul_pd (all (k.kneeWidthDb), bend)), all (0.0));
        const __m128d exponent = _mm_max_pd (_mm_mul_pd (level, all (Kernel::nepersPerDb)), all (Kernel::minExponent));
        const __m128d out = _mm_min_pd (naturalExp (exponent), all (1.0));
        const __m128d knee = select (_mm_cmpge_pd (t, all (k.wall)), all (1.0), out);
        return select (_mm_cmple_pd (a, all (k.kneeStartLinear)), a, knee);
    }

    // Kernel::classicMagnitude on both lanes.
    static __m128d classicMagnitude (const Kernel& k, __m128d a) noexcept
    {
        const __m128d a2 = _mm_mul_pd (a, a);
        __m128d power = a, square = a2;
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
        return select (_mm_cmpge_pd (a, all (1.0)), all (1.0), _mm_min_pd (bent, all (1.0)));
    }

    static __m128d residualIntegral (__m128d v) noexcept
    {
        const __m128d over = _mm_sub_pd (abs (v), all (1.0));
        return _mm_andnot_pd (_mm_cmple_pd (abs (v), all (1.0)), _mm_mul_pd (_mm_mul_pd (all (-0.5), over), over));
    }

    // Clipper::antiAliasedHardClip on both lanes.
    static __m128d antiAliasedHardClip (__m128d h, __m128d p) noexcept
    {
        const __m128d inside = _mm_and_pd (_mm_cmple_pd (abs (h), all (1.0)), _mm_cmple_pd (abs (p), all (1.0)));
        const __m128d hc = clampTo (h, -hugeLevel, hugeLevel), pc = clampTo (p, -hugeLevel, hugeLevel);
        const __m128d d = _mm_sub_pd (hc, pc);
        const __m128d mid = _mm_mul_pd (all (0.5), _mm_add_pd (hc, pc));
        const __m128d nearResidual = _mm_sub_pd (clampTo (mid, -1.0, 1.0), mid);
        const __m128d farResidual = _mm_div_pd (_mm_sub_pd (residualIntegral (hc), residualIntegral (pc)), d);
        const __m128d r = select (_mm_cmplt_pd (abs (d), all (1.0e-6)), nearResidual, farResidual);
        return select (inside, h, clampTo (_mm_add_pd (hc, r), -1.0, 1.0));
    }

    // The odd curves: magnitude with the sign of h.
    template <typename Magnitude>
    static __m128d odd (__m128d h, Magnitude magnitude) noexcept
    {
        return _mm_or_pd (magnitude (abs (h)), _mm_and_pd (h, signMask()));
    }

    // The knee, without the logarithm and the exponential when both samples are below its start
    // (unchanged) or surely past its wall (the ceiling): the same bits as the full computation.
    static __m128d kneeOrOutside (const Kernel& k, __m128d h, double pastWall) noexcept
    {
        const __m128d a = abs (h);
        const __m128d below = _mm_cmple_pd (a, all (k.kneeStartLinear));
        const __m128d beyond = _mm_cmpge_pd (a, all (pastWall));
        if (_mm_movemask_pd (_mm_or_pd (below, beyond)) == 3)
            return select (below, h, _mm_or_pd (all (1.0), _mm_and_pd (h, signMask())));
        return odd (h, [&k] (__m128d m) { return kneeMagnitude (k, m); });
    }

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


#if KREL_CLIPPER_AVX2
 #define KREL_AVX2_FUNCTION __attribute__ ((target ("avx2")))
namespace
{
// Kernel::kneeMagnitude and what surrounds it in the steady loop, four lanes wide. The polynomials
// are written out again rather than shared: a template instantiated outside an AVX2 function
// could not inline these operations. Same operations, same order as Kernel and Paired.
struct Quad
{
    KREL_AVX2_FUNCTION static __m256d all (double v) noexcept            { return _mm256_set1_pd (v); }
    KREL_AVX2_FUNCTION static __m256i allBits (std::uint64_t v) noexcept { return _mm256_set1_epi64x (static_cast<long long> (v)); }
    KREL_AVX2_FUNCTION static __m256d select (__m256d mask, __m256d yes, __m256d no) noexcept { return _mm256_blendv_pd (no, yes, mask); }
    KREL_AVX2_FUNCTION static __m256d signMask() noexcept         { return _mm256_castsi256_pd (allBits (0x8000000000000000ULL)); }
    KREL_AVX2_FUNCTION static __m256d abs (__m256d v) noexcept    { return _mm256_andnot_pd (signMask(), v); }

    KREL_AVX2_FUNCTION static __m256d sanitise (__m256d v) noexcept
    {
        return _mm256_and_pd (_mm256_cmp_pd (abs (v), all (1.7976931348623157e308), _CMP_LE_OS), v);
    }

    KREL_AVX2_FUNCTION static __m256d logPolynomial (__m256d z) noexcept
    {
        const __m256d z2 = _mm256_mul_pd (z, z), z4 = _mm256_mul_pd (z2, z2);
        const __m256d q0 = _mm256_add_pd (all (1.0 / 3), _mm256_mul_pd (all (1.0 / 5), z));
        const __m256d q1 = _mm256_add_pd (all (1.0 / 7), _mm256_mul_pd (all (1.0 / 9), z));
        const __m256d q2 = _mm256_add_pd (all (1.0 / 11), _mm256_mul_pd (all (1.0 / 13), z));
        const __m256d q3 = _mm256_add_pd (all (1.0 / 15), _mm256_mul_pd (all (1.0 / 17), z));
        return _mm256_add_pd (_mm256_add_pd (q0, _mm256_mul_pd (q1, z2)),
                              _mm256_mul_pd (_mm256_add_pd (q2, _mm256_mul_pd (q3, z2)), z4));
    }

    KREL_AVX2_FUNCTION static __m256d expPolynomial (__m256d r) noexcept
    {
        const __m256d r2 = _mm256_mul_pd (r, r), r4 = _mm256_mul_pd (r2, r2), r8 = _mm256_mul_pd (r4, r4);
        const __m256d q0 = _mm256_add_pd (all (1.0), r);
        const __m256d q1 = _mm256_add_pd (all (1.0 / 2), _mm256_mul_pd (all (1.0 / 6), r));
        const __m256d q2 = _mm256_add_pd (all (1.0 / 24), _mm256_mul_pd (all (1.0 / 120), r));
        const __m256d q3 = _mm256_add_pd (all (1.0 / 720), _mm256_mul_pd (all (1.0 / 5040), r));
        const __m256d q4 = _mm256_add_pd (all (1.0 / 40320), _mm256_mul_pd (all (1.0 / 362880), r));
        const __m256d q5 = _mm256_add_pd (all (1.0 / 3628800), _mm256_mul_pd (all (1.0 / 39916800), r));
        const __m256d u0 = _mm256_add_pd (_mm256_add_pd (q0, _mm256_mul_pd (q1, r2)),
                                          _mm256_mul_pd (_mm256_add_pd (q2, _mm256_mul_pd (q3, r2)), r4));
        const __m256d u1 = _mm256_add_pd (_mm256_add_pd (q4, _mm256_mul_pd (q5, r2)), _mm256_mul_pd (all (1.0 / 479001600), r4));
        return _mm256_add_pd (u0, _mm256_mul_pd (u1, r8));
    }

    KREL_AVX2_FUNCTION static __m256d naturalLog (__m256d a) noexcept
    {
        const __m256i bits = _mm256_castpd_si256 (a);
        const __m256i eBits = _mm256_and_si256 (_mm256_add_epi64 (bits, allBits (Kernel::logOffset)), allBits (Kernel::exponentMask));
        const __m256d m = _mm256_castsi256_pd (_mm256_add_epi64 (_mm256_sub_epi64 (bits, eBits), allBits (Kernel::oneBits)));
        const __m256d e = _mm256_sub_pd (_mm256_castsi256_pd (_mm256_or_si256 (_mm256_srli_epi64 (eBits, 52), allBits (Kernel::twoTo52Bits))),
                                         all (Kernel::logExponentBias));
        const __m256d s = _mm256_div_pd (_mm256_sub_pd (m, all (1.0)), _mm256_add_pd (m, all (1.0)));
        const __m256d z = _mm256_mul_pd (s, s);
        const __m256d twoS = _mm256_add_pd (s, s);
        const __m256d p = logPolynomial (z);
        return _mm256_add_pd (_mm256_mul_pd (e, all (Kernel::ln2)), _mm256_add_pd (twoS, _mm256_mul_pd (_mm256_mul_pd (twoS, z), p)));
    }

    KREL_AVX2_FUNCTION static __m256d naturalExp (__m256d x) noexcept
    {
        const __m256d shifted = _mm256_add_pd (_mm256_mul_pd (x, all (Kernel::log2e)), all (Kernel::roundingShifter));
        const __m256d k = _mm256_sub_pd (shifted, all (Kernel::roundingShifter));
        const __m256d r = _mm256_sub_pd (_mm256_sub_pd (x, _mm256_mul_pd (k, all (Kernel::ln2High))), _mm256_mul_pd (k, all (Kernel::ln2Low)));
        const __m256d p = expPolynomial (r);
        const __m256i scale = _mm256_slli_epi64 (_mm256_add_epi64 (_mm256_castpd_si256 (shifted), allBits (1023)), 52);
        return _mm256_mul_pd (p, _mm256_castsi256_pd (scale));
    }

    KREL_AVX2_FUNCTION static __m256d kneeMagnitude (const Kernel& k, __m256d a) noexcept
    {
        const __m256d t = _mm256_mul_pd (_mm256_sub_pd (_mm256_mul_pd (all (Kernel::dbPerNeper), naturalLog (a)), all (k.kneeStartDb)),
                                         all (k.inverseWidth));
        const __m256d bend = _mm256_sub_pd (t, _mm256_mul_pd (_mm256_mul_pd (all (0.5), t), t));
        const __m256d level = _mm256_min_pd (_mm256_add_pd (all (k.kneeStartDb), _mm256_mul_pd (all (k.kneeWidthDb), bend)), all (0.0));
        const __m256d exponent = _mm256_max_pd (_mm256_mul_pd (level, all (Kernel::nepersPerDb)), all (Kernel::minExponent));
        const __m256d out = _mm256_min_pd (naturalExp (exponent), all (1.0));
        const __m256d knee = select (_mm256_cmp_pd (t, all (k.wall), _CMP_GE_OS), all (1.0), out);
        return select (_mm256_cmp_pd (a, all (k.kneeStartLinear), _CMP_LE_OS), a, knee);
    }

    // As Paired::kneeOrOutside.
    KREL_AVX2_FUNCTION static __m256d kneeOrOutside (const Kernel& k, __m256d h, double pastWall) noexcept
    {
        const __m256d a = abs (h);
        const __m256d below = _mm256_cmp_pd (a, all (k.kneeStartLinear), _CMP_LE_OS);
        const __m256d beyond = _mm256_cmp_pd (a, all (pastWall), _CMP_GE_OS);
        const __m256d sign = _mm256_and_pd (h, signMask());
        if (_mm256_movemask_pd (_mm256_or_pd (below, beyond)) == 15)
            return select (below, h, _mm256_or_pd (all (1.0), sign));
        return _mm256_or_pd (kneeMagnitude (k, a), sign);
    }

    // The steady knee loop over [start, end) in steps of four; returns where it stopped (fewer than
    // four samples before end) and leaves `previous` as the scalar loop would.
    template <bool Delta>
    KREL_AVX2_FUNCTION static int knee (const Kernel& k, double pastWall, double* data, int start, int end, double inv,
                                        double lin, double u, double& previous) noexcept
    {
        const __m256d vInv = all (inv), vLin = all (lin), vU = all (u);
        __m256d h = all (previous);
        int i = start;
        for (; i + 4 <= end; i += 4)
        {
            const __m256d x = sanitise (_mm256_loadu_pd (data + i));
            h = _mm256_mul_pd (x, vInv);
            const __m256d o = kneeOrOutside (k, h, pastWall);
            const __m256d y = _mm256_mul_pd (o, vLin);
            _mm256_storeu_pd (data + i, Delta ? _mm256_sub_pd (_mm256_mul_pd (vU, x), y) : y);
        }
        if (i > start)
        {
            const __m128d upper = _mm256_extractf128_pd (h, 1);
            previous = flushTiny (_mm_cvtsd_f64 (_mm_unpackhi_pd (upper, upper)));
        }
        return i;
    }
};
} // namespace

#endif

//==============================================================================
void Clipper::prepare (double oversampledRate) noexcept
{
    if (! std::isfinite (oversampledRate) || oversampledRate <= 0.0)
        return;   // an impossible rate is ignored

#if KREL_CLIPPER_AVX2
    wideVectors = wideVectorsAllowed && CpuFeatures::hasAvx2AndFma();   // FMA is not used here, but comes with AVX2
#else
    wideVectors = false;
#endif

    const double rate = std::min (oversampledRate, 1.0e9);
    rampLength = static_cast<int> (std::max (1L, std::lround (rate * 0.02)));
    crossfadeLength = static_cast<int> (std::max (1L, std::lround (rate * 0.01)));

    // A glide or a crossfade under way keeps going, within the new lengths.
    crossfadeSamplesLeft = std::min (crossfadeSamplesLeft, crossfadeLength);
    if (rampSamplesLeft > rampLength)
    {
        rampSamplesLeft = rampLength;
        ceilingStep = (targetCeilingDb - currentCeilingDb) / rampLength;
        softnessStep = (targetSoftness - currentSoftness) / rampLength;
    }
}

void Clipper::configure (const ClipSettings& settings) noexcept
{
    // Switches take effect at once.
    lowOversampling = settings.lowOversampling;
    delta = settings.delta;

    // Bad values are repaired: a non-finite ceiling or softness keeps the current target, the ceiling
    // stays within +-240 dB, the softness within 0..1, and unknown modes are HARD.
    const double newCeiling = std::isfinite (settings.ceilingDb)
                                  ? std::clamp (settings.ceilingDb, minCeilingDb, maxCeilingDb)
                                  : targetCeilingDb;
    const double newSoftness = std::isfinite (settings.softness) ? std::clamp (settings.softness, 0.0, 1.0)
                                                                 : targetSoftness;
    const int newMode = (settings.mode >= ClipCurve::classic && settings.mode <= ClipCurve::hybrid) ? settings.mode
                                                                                                   : int (ClipCurve::hard);

    // First configure after a reset: take everything at once.
    if (! configured)
    {
        currentCeilingDb = targetCeilingDb = newCeiling;
        currentSoftness = targetSoftness = newSoftness;
        ceilingStep = softnessStep = 0.0;
        mode = newMode;
        rampSamplesLeft = crossfadeSamplesLeft = 0;
        configured = true;
        refreshCurves();
        refreshCeiling();
        return;
    }

    // Mode change: crossfade from the old curve.
    if (newMode != mode)
    {
        previousMode = mode;
        mode = newMode;
        crossfadeSamplesLeft = crossfadeLength;
        refreshCurves();
        refreshCeiling();
    }

    // Same targets while gliding: let the glide go on.
    if (newCeiling == targetCeilingDb && newSoftness == targetSoftness && rampSamplesLeft > 0)
        return;

    // New targets: (re)start the glide from the current values.
    targetCeilingDb = newCeiling;
    targetSoftness = newSoftness;
    ceilingStep = (targetCeilingDb - currentCeilingDb) / rampLength;
    softnessStep = (targetSoftness - currentSoftness) / rampLength;
    rampSamplesLeft = (targetCeilingDb == currentCeilingDb && targetSoftness == currentSoftness) ? 0 : rampLength;
}

void Clipper::reset() noexcept
{
    configured = false;
    rampSamplesLeft = crossfadeSamplesLeft = 0;
    previousSample[0] = previousSample[1] = 0.0;
}

void Clipper::refreshCurves() noexcept
{
    curve.setup (mode, currentSoftness);
    previousCurve.setup (previousMode, currentSoftness);
    curveKernel = curve.kernel();
    previousKernel = previousCurve.kernel();
}

// 10^(dB/20) and its reciprocal; processTransition computes the same per sample of a glide.
void Clipper::refreshCeiling() noexcept
{
    ceilingLinear = Kernel::naturalExp (currentCeilingDb * nepersPerDb);
    inverseCeiling = 1.0 / ceilingLinear;
}

double Clipper::compensation (int m, const ClipCurve& c) noexcept
{
    return m == ClipCurve::classic ? c.slope : 1.0;
}

double Clipper::antiAliasedHardClip (double h, double p) noexcept
{
    // Both inside: untouched, without delay.
    if (std::abs (h) <= 1.0 && std::abs (p) <= 1.0)
        return h;

    // Far beyond any real level the squares below would overflow; the result there is +-1 anyway.
    h = clampTo (h, -hugeLevel, hugeLevel);
    p = clampTo (p, -hugeLevel, hugeLevel);

    // The mean of the residual clamp(v) - v over the segment from p to h.
    double r;
    if (std::abs (h - p) < 1.0e-6)
    {
        const double m = 0.5 * (h + p);
        r = clampTo (m, -1.0, 1.0) - m;
    }
    else
    {
        r = (residualIntegral (h) - residualIntegral (p)) / (h - p);
    }

    // The sample plus that mean residual, kept within the clip.
    return clampTo (h + r, -1.0, 1.0);
}

Clipper::Shape Clipper::shapeFor (int m, const ClipCurve::Kernel& k) const noexcept
{
    if (m == ClipCurve::hard && lowOversampling)
        return Shape::antiAliased;

    switch (k.kind)
    {
        case ClipCurve::classic: return Shape::classic;
        case ClipCurve::pro:     return Shape::knee;
        default:                 return Shape::clamp;
    }
}

double Clipper::shape (Shape s, const ClipCurve::Kernel& k, double h, double previous) noexcept
{
    switch (s)
    {
        case Shape::antiAliased: return antiAliasedHardClip (h, previous);
        case Shape::classic:     return std::copysign (k.classicMagnitude (std::abs (h)), h);
        case Shape::knee:        return std::copysign (k.kneeMagnitude (std::abs (h)), h);
        case Shape::clamp:
        default:                 return clampTo (h, -1.0, 1.0);
    }
}

bool Clipper::allWithin (const double* data, int numSamples, double limit) noexcept
{
    // In runs, so that a loud block is recognised early. NaN counts as outside.
    constexpr int run = 64;
    for (int start = 0; start < numSamples; start += run)
    {
        const int end = std::min (numSamples, start + run);
        int i = start;
        bool inside = true;
#if KREL_CLIPPER_SSE2
        const __m128d vLimit = Paired::all (limit);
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

//==============================================================================
void Clipper::process (double* const* channels, int numChannels, int numSamples) noexcept
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;
    numChannels = std::min (numChannels, 2);
    for (int k = 0; k < numChannels; ++k)
        if (channels[k] == nullptr)
            return;

    // Quiet block: nothing reaches the curve's bend, so it passes unchanged (DELTA: nothing was cut).
    // Not while the anti-aliased clip still owes a correction for an over just before the block: the
    // block then goes through the per-sample path, as it would have as part of a longer block.
    if (rampSamplesLeft == 0 && crossfadeSamplesLeft == 0)
    {
        const double limit = curve.cleanLimit() * ceilingLinear;
        bool owed = false;
        if (mode == ClipCurve::hard && lowOversampling)
            for (int k = 0; k < numChannels; ++k)
                owed = owed || ! (std::abs (previousSample[k]) <= 1.0);

        if (limit > 0.0 && ! owed)
        {
            bool quiet = true;
            for (int k = 0; k < numChannels && quiet; ++k)
                quiet = allWithin (channels[k], numSamples, limit);

            if (quiet)
            {
                for (int k = 0; k < numChannels; ++k)
                {
                    previousSample[k] = channels[k][numSamples - 1] * inverseCeiling;
                    if (delta)
                        std::fill (channels[k], channels[k] + numSamples, 0.0);
                }
                return;
            }
        }
    }

    // Per sample: first while a glide or a crossfade runs, then with constant parameters.
    const int done = processTransition (channels, numChannels, 0, numSamples);
    if (done < numSamples)
        processSteady (channels, numChannels, done, numSamples);
}

int Clipper::processTransition (double* const* channels, int numChannels, int start, int end) noexcept
{
    // Per-sample values of one segment: between two set-ups of the curves, so the curves stay fixed.
    double ceilingDb[curveRefreshInterval], linear[curveRefreshInterval], inverse[curveRefreshInterval],
        weight[curveRefreshInterval], gain[curveRefreshInterval];

    int i = start;
    while (i < end && (rampSamplesLeft > 0 || crossfadeSamplesLeft > 0))
    {
        int n = 0;
        while (n < curveRefreshInterval && i + n < end && (rampSamplesLeft > 0 || crossfadeSamplesLeft > 0))
        {
            // Glide. A sample that sets the curves up again starts the next segment.
            if (rampSamplesLeft > 0)
            {
                if (n > 0 && (rampSamplesLeft - 1) % curveRefreshInterval == 0)
                    break;

                if (--rampSamplesLeft == 0)
                {
                    currentCeilingDb = targetCeilingDb;
                    currentSoftness = targetSoftness;
                }
                else
                {
                    currentCeilingDb += ceilingStep;
                    currentSoftness += softnessStep;
                }
                if (rampSamplesLeft % curveRefreshInterval == 0)
                    refreshCurves();
            }

            // Crossfade weight of the previous curve, and the DELTA compensation factor u.
            const double xf = crossfadeSamplesLeft > 0 ? static_cast<double> (crossfadeSamplesLeft) / crossfadeLength : 0.0;
            double u = compensation (mode, curve);
            if (xf > 0.0)
                u = u * (1.0 - xf) + compensation (previousMode, previousCurve) * xf;

            ceilingDb[n] = currentCeilingDb;   // ceiling linear and its inverse follow below, in pairs
            weight[n] = xf;
            gain[n] = u;

            // The crossfade moves on one sample.
            if (crossfadeSamplesLeft > 0)
                --crossfadeSamplesLeft;
            ++n;
        }

        // The glide's ceiling as 10^(ceiling/20) and its reciprocal for every sample of the segment.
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
        ceilingLinear = linear[n - 1];
        inverseCeiling = inverse[n - 1];

        // Clip the segment with these values.
        processSegment (channels, numChannels, i, n, linear, inverse, weight, gain);
        i += n;
    }
    return i;
}

void Clipper::processSegment (double* const* channels, int numChannels, int start, int count, const double* linear,
                              const double* inverse, const double* weight, const double* gain) noexcept
{
    const Shape now = shapeFor (mode, curveKernel);
    const Shape before = shapeFor (previousMode, previousKernel);
    [[maybe_unused]] const bool crossfading = weight[0] > 0.0;   // the weights only fall within a segment

    for (int ch = 0; ch < numChannels; ++ch)
    {
        double* const data = channels[ch] + start;
        double previous = previousSample[ch];
        int j = 0;

#if KREL_CLIPPER_SSE2
        __m128d last = Paired::all (previous);   // lane 1: the sample before the pair
        for (; j + 2 <= count; j += 2)
        {
            const __m128d x = Paired::sanitise (_mm_loadu_pd (data + j));
            const __m128d h = _mm_mul_pd (x, _mm_loadu_pd (inverse + j));
            const __m128d flushed = Paired::flushTiny (h);
            const __m128d p = _mm_shuffle_pd (last, flushed, 1);
            last = flushed;

            __m128d o = Paired::shape (now, curveKernel, h, p);
            if (crossfading)
            {
                const __m128d xf = _mm_loadu_pd (weight + j);
                const __m128d t = Paired::shape (before, previousKernel, h, p);
                const __m128d mixed = _mm_add_pd (_mm_mul_pd (t, xf), _mm_mul_pd (o, _mm_sub_pd (Paired::all (1.0), xf)));
                o = Paired::select (_mm_cmpgt_pd (xf, Paired::all (0.0)), mixed, o);
            }
            const __m128d y = _mm_mul_pd (o, _mm_loadu_pd (linear + j));
            _mm_storeu_pd (data + j, delta ? _mm_sub_pd (_mm_mul_pd (_mm_loadu_pd (gain + j), x), y) : y);
        }
        previous = _mm_cvtsd_f64 (Paired::high (last));
#endif

        for (; j < count; ++j)
        {
            const double x = sanitise (data[j]);
            const double h = x * inverse[j];
            double o = shape (now, curveKernel, h, previous);
            if (weight[j] > 0.0)
            {
                const double t = shape (before, previousKernel, h, previous);
                o = t * weight[j] + o * (1.0 - weight[j]);
            }
            previous = flushTiny (h);
            const double y = o * linear[j];
            data[j] = delta ? gain[j] * x - y : y;
        }

        previousSample[ch] = previous;
    }
}

//==============================================================================
template <Clipper::Shape S, bool Delta>
void Clipper::processSteadyWith (double* const* channels, int numChannels, int start, int end) noexcept
{
    // Local copies: the channel pointers could alias members as far as the compiler knows.
    const ClipCurve::Kernel k = curveKernel;
    const double inv = inverseCeiling, lin = ceilingLinear;
    const double u = compensation (mode, curve);
    // A level from which the knee's t is at its wall whatever the rounding: past it, the vector
    // loops skip the logarithm and the exponential.
    [[maybe_unused]] const double pastWall =
        std::exp ((k.kneeStartDb + k.kneeWidthDb * k.wall) / Kernel::dbPerNeper) * (1.0 + 1.0e-9);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        double* const data = channels[ch];
        double previous = previousSample[ch];
        int i = start;

#if KREL_CLIPPER_AVX2
        if constexpr (S == Shape::knee)
            if (wideVectors)
                i = Quad::knee<Delta> (k, pastWall, data, i, end, inv, lin, u, previous);
#endif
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

        previousSample[ch] = previous;
    }
}

void Clipper::processSteady (double* const* channels, int numChannels, int start, int end) noexcept
{
    switch (shapeFor (mode, curveKernel))
    {
        case Shape::antiAliased:
            return delta ? processSteadyWith<Shape::antiAliased, true> (channels, numChannels, start, end)
                         : processSteadyWith<Shape::antiAliased, false> (channels, numChannels, start, end);
        case Shape::classic:
            return delta ? processSteadyWith<Shape::classic, true> (channels, numChannels, start, end)
                         : processSteadyWith<Shape::classic, false> (channels, numChannels, start, end);
        case Shape::knee:
            return delta ? processSteadyWith<Shape::knee, true> (channels, numChannels, start, end)
                         : processSteadyWith<Shape::knee, false> (channels, numChannels, start, end);
        case Shape::clamp:
        default:
            return delta ? processSteadyWith<Shape::clamp, true> (channels, numChannels, start, end)
                         : processSteadyWith<Shape::clamp, false> (channels, numChannels, start, end);
    }
}
} // namespace krel
