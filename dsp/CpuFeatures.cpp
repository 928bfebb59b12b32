#include "CpuFeatures.h"

#include "SimdTarget.h"

#if KREL_HAS_X86_TARGETS
 #include <cpuid.h>
#endif

namespace krel
{
namespace CpuFeatures
{
bool hasAvx2AndFma() noexcept
{
   #if KREL_HAS_X86_TARGETS
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid (1, &a, &b, &c, &d) == 0)
        return false;

    const bool fma = (c & (1u << 12)) != 0, osSavesState = (c & (1u << 27)) != 0, avx = (c & (1u << 28)) != 0;
    if (! (fma && osSavesState && avx))
        return false;

    // XCR0 bits 1 and 2: the OS saves and restores the SSE and AVX register state.
    unsigned xcr0Low = 0, xcr0High = 0;
    __asm__ volatile ("xgetbv" : "=a" (xcr0Low), "=d" (xcr0High) : "c" (0));
    if ((xcr0Low & 6u) != 6u)
        return false;

    if (__get_cpuid_max (0, nullptr) < 7)
        return false;

    __cpuid_count (7, 0, a, b, c, d);
    return (b & (1u << 5)) != 0;
   #else
    return false;
   #endif
}
} // namespace CpuFeatures
} // namespace krel
