#pragma once

namespace krel
{
// What the processor this process runs on can execute, asked once (CPUID and, for AVX, whether the
// operating system saves the wide registers: XGETBV).
namespace CpuFeatures
{
    // AVX2 and FMA3 usable: the CPU has them and the OS saves the YMM state on context switches.
    bool hasAvx2AndFma() noexcept;
}
} // namespace krel
