#include "CpuFeatures.h"

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
 #include <cpuid.h>
 #define KREL_HAS_CPUID 1
#else
 #define KREL_HAS_CPUID 0
#endif

namespace krel
{
namespace CpuFeatures
{
bool hasAvx2AndFma() noexcept
{
   #if KREL_HAS_CPUID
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
