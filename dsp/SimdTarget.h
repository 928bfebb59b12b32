#pragma once

// Target attributes for functions that use instructions beyond the build's baseline. A file with such
// functions builds with the baseline flags, and its functions run only where CpuFeatures says the
// processor has them. List the file in krel_dsp_wide_sources (dsp/CMakeLists.txt).
//
// KREL_HAS_X86_TARGETS: the compiler is GCC or Clang for x86, where the attributes exist. Elsewhere
// the attributes are empty and the wide sets fall back to the baseline.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
 #define KREL_HAS_X86_TARGETS 1
 #define KREL_TARGET_AVX2     __attribute__ ((target ("avx2")))
 #define KREL_TARGET_AVX2_FMA __attribute__ ((target ("avx2,fma")))
#else
 #define KREL_HAS_X86_TARGETS 0
 #define KREL_TARGET_AVX2
 #define KREL_TARGET_AVX2_FMA
#endif
