// The band split's AVX2 kernel: the same double operations in the same order as the SSE2 one, two
// pairs of taps a register. Carries its own target attribute (no FMA, and built with
// -ffp-contract=off, dsp/CMakeLists.txt), so it builds with the baseline flags and gives the
// SSE2 kernel's bits; runs only where prepare() found AVX2.
#include "NyquistBandSplitter.h"
#include "SimdTarget.h"

#if KREL_SPLITTER_WIDE
 #include <immintrin.h>

namespace krel
{

KREL_TARGET_AVX2 void NyquistBandSplitter::bandAtWide (int age, double& left, double& right) const noexcept
{
    const double* middle = frames.data() + 2 * (position + length - age);
    const double* coefficients = widePairCoefficients.data();

    // Lanes: the sum over odd pairs (left, right), then over even pairs (left, right).
    __m256d sums = _mm256_setr_pd (centre * middle[0], centre * middle[1], 0.0, 0.0);
    for (int j = 1; j < halfLength; j += 2, coefficients += 4)
    {
        // Frames j and j + 1 after the middle, and before it (there the older, j + 1, comes first).
        const __m256d after = _mm256_loadu_pd (middle + 2 * j);
        const __m256d before = _mm256_permute4x64_pd (_mm256_loadu_pd (middle - 2 * j - 2), _MM_SHUFFLE (1, 0, 3, 2));
        sums = _mm256_add_pd (sums, _mm256_mul_pd (_mm256_loadu_pd (coefficients), _mm256_add_pd (before, after)));
    }
    const __m128d total = _mm_add_pd (_mm256_castpd256_pd128 (sums), _mm256_extractf128_pd (sums, 1));
    left = _mm_cvtsd_f64 (total);
    right = _mm_cvtsd_f64 (_mm_unpackhi_pd (total, total));
}

KREL_TARGET_AVX2 void NyquistBandSplitter::fourBandsAtWide (int age, double* bands) const noexcept
{
    // bandAtWide's sums for four samples at once: four independent chains of additions, where one
    // sample alone waits on each addition in turn. Output k is the sample at age + 3 - k.
    const double* newestMiddle = frames.data() + 2 * (position + length - age);
    __m256d sums[4];
    for (int k = 0; k < 4; ++k)
    {
        const double* middle = newestMiddle - 2 * (3 - k);
        sums[k] = _mm256_setr_pd (centre * middle[0], centre * middle[1], 0.0, 0.0);
    }
    const double* coefficients = widePairCoefficients.data();
    for (int j = 1; j < halfLength; j += 2, coefficients += 4)
    {
        const __m256d c = _mm256_loadu_pd (coefficients);
        for (int k = 0; k < 4; ++k)
        {
            const double* middle = newestMiddle - 2 * (3 - k);
            const __m256d after = _mm256_loadu_pd (middle + 2 * j);
            const __m256d before = _mm256_permute4x64_pd (_mm256_loadu_pd (middle - 2 * j - 2), _MM_SHUFFLE (1, 0, 3, 2));
            sums[k] = _mm256_add_pd (sums[k], _mm256_mul_pd (c, _mm256_add_pd (before, after)));
        }
    }
    for (int k = 0; k < 4; ++k)
    {
        const __m128d total = _mm_add_pd (_mm256_castpd256_pd128 (sums[k]), _mm256_extractf128_pd (sums[k], 1));
        _mm_storeu_pd (bands + 2 * k, total);
    }
}
} // namespace krel
#endif
