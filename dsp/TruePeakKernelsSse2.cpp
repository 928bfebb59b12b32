// The baseline set: four lanes in SSE2 registers (two frames), or one where the build targets no SSE2.
#include "TruePeakKernels.h"

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
 #include <emmintrin.h>
 // MSVC defines no __SSE2__, but every x64 target has SSE2, so _M_X64 and _M_AMD64 also select the
 // four-lane set.
 #define KREL_TRUE_PEAK_SSE2 1
#else
 #define KREL_TRUE_PEAK_SSE2 0
#endif

#define KREL_LANES_TARGET
#include "TruePeakKernelBodies.h"

namespace krel
{
namespace
{
#if KREL_TRUE_PEAK_SSE2
// Four floats a register, two stereo frames; no target attribute, since the baseline build flags
// already allow SSE2.
struct Sse2Lanes
{
    using V = __m128;
    using M = __m128;
    static constexpr int width = 4;

    static V load (const float* p) noexcept            { return _mm_loadu_ps (p); }
    static void store (float* p, V v) noexcept         { _mm_storeu_ps (p, v); }
    static V set1 (float x) noexcept                   { return _mm_set1_ps (x); }
    static V add (V a, V b) noexcept                   { return _mm_add_ps (a, b); }
    static V sub (V a, V b) noexcept                   { return _mm_sub_ps (a, b); }
    static V mul (V a, V b) noexcept                   { return _mm_mul_ps (a, b); }
    static V div (V a, V b) noexcept                   { return _mm_div_ps (a, b); }
    static V max (V a, V b) noexcept                   { return _mm_max_ps (a, b); }
    static V abs (V a) noexcept                        { return _mm_andnot_ps (_mm_set1_ps (-0.0f), a); }
    // Compares give each lane all ones or all zeros, so keep's and passes the value or gives
    // +0.0f, as ScalarLanes' keep does.
    static M greaterEqual (V a, V b) noexcept          { return _mm_cmpge_ps (a, b); }
    // Unordered not-equal counts a NaN curvature as not equal, as the scalar != does, so both sets
    // keep the same lanes.
    static M notEqual (V a, V b) noexcept              { return _mm_cmpneq_ps (a, b); }
    static M both (M a, M b) noexcept                  { return _mm_and_ps (a, b); }
    static V keep (M m, V v) noexcept                  { return _mm_and_ps (m, v); }
};
using BaselineLanes = Sse2Lanes;
#else
using BaselineLanes = ScalarLanes;
#endif
} // namespace

const TruePeakKernels& TruePeakKernels::baseline() noexcept
{
    // Built once on first call (C++11 makes the static's initialisation thread-safe); wide is
    // false to mark the baseline.
    static const TruePeakKernels set = kernelSet<BaselineLanes> (false);
    return set;
}
} // namespace krel
