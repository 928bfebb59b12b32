// The AVX2 set: the baseline's loops, with the knee's steady loop four samples at a time. Every
// function carries its own target attribute, so this file builds with the baseline flags; it runs
// only where CpuFeatures::hasAvx2AndFma() (FMA is not used here, but comes with AVX2). No fused
// operations (-ffp-contract=off, dsp/CMakeLists.txt): the output is the baseline's bit for bit.
#include "ClipperKernels.h"
#include "SimdTarget.h"

#if KREL_HAS_X86_TARGETS
 #include <immintrin.h>

namespace krel
{
namespace
{
using Kernel = ClipCurve::Kernel;
using Shape = ClipperKernels::Shape;

// Kernel::kneeMagnitude and what surrounds it in the steady loop, four lanes wide. The polynomials
// are written out again rather than shared: a template instantiated outside an AVX2 function
// could not inline these operations. Same operations, same order as Kernel and Paired.
struct Quad
{
    KREL_TARGET_AVX2 static __m256d all (double v) noexcept            { return _mm256_set1_pd (v); }
    KREL_TARGET_AVX2 static __m256i allBits (std::uint64_t v) noexcept { return _mm256_set1_epi64x (static_cast<long long> (v)); }
    KREL_TARGET_AVX2 static __m256d select (__m256d mask, __m256d yes, __m256d no) noexcept { return _mm256_blendv_pd (no, yes, mask); }
    KREL_TARGET_AVX2 static __m256d signMask() noexcept         { return _mm256_castsi256_pd (allBits (0x8000000000000000ULL)); }
    KREL_TARGET_AVX2 static __m256d abs (__m256d v) noexcept    { return _mm256_andnot_pd (signMask(), v); }

    KREL_TARGET_AVX2 static __m256d sanitise (__m256d v) noexcept
    {
        return _mm256_and_pd (_mm256_cmp_pd (abs (v), all (1.7976931348623157e308), _CMP_LE_OS), v);
    }

    KREL_TARGET_AVX2 static __m256d flushTiny (__m256d h) noexcept
    {
        return _mm256_andnot_pd (_mm256_cmp_pd (abs (h), all (1.0e-30), _CMP_LT_OS), h);
    }

    KREL_TARGET_AVX2 static __m256d logPolynomial (__m256d z) noexcept
    {
        const __m256d z2 = _mm256_mul_pd (z, z), z4 = _mm256_mul_pd (z2, z2);
        const __m256d q0 = _mm256_add_pd (all (1.0 / 3), _mm256_mul_pd (all (1.0 / 5), z));
        const __m256d q1 = _mm256_add_pd (all (1.0 / 7), _mm256_mul_pd (all (1.0 / 9), z));
        const __m256d q2 = _mm256_add_pd (all (1.0 / 11), _mm256_mul_pd (all (1.0 / 13), z));
        const __m256d q3 = _mm256_add_pd (all (1.0 / 15), _mm256_mul_pd (all (1.0 / 17), z));
        return _mm256_add_pd (_mm256_add_pd (q0, _mm256_mul_pd (q1, z2)),
                              _mm256_mul_pd (_mm256_add_pd (q2, _mm256_mul_pd (q3, z2)), z4));
    }

    KREL_TARGET_AVX2 static __m256d expPolynomial (__m256d r) noexcept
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

    KREL_TARGET_AVX2 static __m256d naturalLog (__m256d a) noexcept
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

    KREL_TARGET_AVX2 static __m256d naturalExp (__m256d x) noexcept
    {
        const __m256d shifted = _mm256_add_pd (_mm256_mul_pd (x, all (Kernel::log2e)), all (Kernel::roundingShifter));
        const __m256d k = _mm256_sub_pd (shifted, all (Kernel::roundingShifter));
        const __m256d r = _mm256_sub_pd (_mm256_sub_pd (x, _mm256_mul_pd (k, all (Kernel::ln2High))), _mm256_mul_pd (k, all (Kernel::ln2Low)));
        const __m256d p = expPolynomial (r);
        const __m256i scale = _mm256_slli_epi64 (_mm256_add_epi64 (_mm256_castpd_si256 (shifted), allBits (1023)), 52);
        return _mm256_mul_pd (p, _mm256_castsi256_pd (scale));
    }

    KREL_TARGET_AVX2 static __m256d kneeMagnitude (const Kernel& k, __m256d a) noexcept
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

    // As the baseline's Paired::kneeOrOutside.
    KREL_TARGET_AVX2 static __m256d kneeOrOutside (const Kernel& k, __m256d h, double pastWall) noexcept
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
    KREL_TARGET_AVX2 static int knee (const Kernel& k, double pastWall, double* data, int start, int end, double inv,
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
            const __m128d upper = _mm256_extractf128_pd (flushTiny (h), 1);
            previous = _mm_cvtsd_f64 (_mm_unpackhi_pd (upper, upper));
        }
        return i;
    }
};

// The knee's pairs and samples after the last four, and every other shape, go to the baseline.
void steadyBlock (const ClipperKernels::Steady& s, double* data, int start, int end, double& previousSample) noexcept
{
    int i = start;
    if (s.shape == Shape::knee)
    {
        // Local copies: data could alias the parameters as far as the compiler knows.
        const Kernel k = *s.kernel;
        double previous = previousSample;
        i = s.delta ? Quad::knee<true> (k, s.pastWall, data, i, end, s.inverse, s.linear, s.gain, previous)
                    : Quad::knee<false> (k, s.pastWall, data, i, end, s.inverse, s.linear, s.gain, previous);
        previousSample = previous;
    }
    ClipperKernels::baseline().steady (s, data, i, end, previousSample);
}
} // namespace

const ClipperKernels& ClipperKernels::avx2() noexcept
{
    static const ClipperKernels set = []
    {
        ClipperKernels wide = baseline();
        wide.steady = steadyBlock;
        wide.wide = true;
        return wide;
    }();
    return set;
}
} // namespace krel
#else
namespace krel
{
const ClipperKernels& ClipperKernels::avx2() noexcept
{
    return baseline();
}
} // namespace krel
#endif
