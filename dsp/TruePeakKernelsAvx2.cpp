// The AVX2 set: eight lanes (four frames) a register. No FMA: a fused multiply-add rounds once where
// the baseline rounds twice, and both sets must give the same bits. Every function carries its own
// target attribute, so this file builds with the baseline flags; it runs only where
// CpuFeatures::hasAvx2AndFma().
#include "SimdTarget.h"
#include "TruePeakKernels.h"

#if KREL_HAS_X86_TARGETS
 #include <immintrin.h>

 #define KREL_LANES_TARGET KREL_TARGET_AVX2
 #include "TruePeakKernelBodies.h"

namespace krel
{

namespace
{
struct Avx2Lanes
{
    using V = __m256;
    using M = __m256;
    static constexpr int width = 8;

    KREL_LANES_TARGET static V load (const float* p) noexcept      { return _mm256_loadu_ps (p); }
    KREL_LANES_TARGET static void store (float* p, V v) noexcept   { _mm256_storeu_ps (p, v); }
    KREL_LANES_TARGET static V set1 (float x) noexcept             { return _mm256_set1_ps (x); }
    KREL_LANES_TARGET static V add (V a, V b) noexcept             { return _mm256_add_ps (a, b); }
    KREL_LANES_TARGET static V sub (V a, V b) noexcept             { return _mm256_sub_ps (a, b); }
    KREL_LANES_TARGET static V mul (V a, V b) noexcept             { return _mm256_mul_ps (a, b); }
    KREL_LANES_TARGET static V div (V a, V b) noexcept             { return _mm256_div_ps (a, b); }
    KREL_LANES_TARGET static V max (V a, V b) noexcept             { return _mm256_max_ps (a, b); }
    KREL_LANES_TARGET static V abs (V a) noexcept                  { return _mm256_andnot_ps (_mm256_set1_ps (-0.0f), a); }
    KREL_LANES_TARGET static M greaterEqual (V a, V b) noexcept    { return _mm256_cmp_ps (a, b, _CMP_GE_OQ); }
    KREL_LANES_TARGET static M notEqual (V a, V b) noexcept        { return _mm256_cmp_ps (a, b, _CMP_NEQ_UQ); }
    KREL_LANES_TARGET static M both (M a, M b) noexcept            { return _mm256_and_ps (a, b); }
    KREL_LANES_TARGET static V keep (M m, V v) noexcept            { return _mm256_and_ps (m, v); }
};
} // namespace

const TruePeakKernels& TruePeakKernels::avx2() noexcept
{
    static const TruePeakKernels set = kernelSet<Avx2Lanes> (true);
    return set;
}
} // namespace krel
#else
namespace krel
{
const TruePeakKernels& TruePeakKernels::avx2() noexcept
{
    return baseline();
}
} // namespace krel
#endif
