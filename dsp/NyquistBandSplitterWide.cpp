// The band split's AVX2 kernel: the same double operations in the same order as the SSE2 one, two
// pairs of taps a register. Carries its own target attributes and is built with -ffp-contract=off
// (dsp/CMakeLists.txt), so it builds with the baseline flags and gives the SSE2 kernel's bits: its
// one multiply-add multiplies by 1, which rounds as the addition does. Runs only where prepare()
// found AVX2 and FMA.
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

KREL_TARGET_AVX2_FMA void NyquistBandSplitter::fourBandsAtWide (int age, double* bands) const noexcept
{
    // bandAtWide's sums for four samples at once: four independent chains of additions, where one
    // sample alone waits on each addition in turn. Output k is the sample at age + 3 - k.
    //
    // Sample k at pairs j, j + 1 reads the frames from j - 3 + k after the newest middle and from
    // j + 3 - k before it; at the next pairs (j + 2) samples 0 and 1 read what samples 2 and 3 read
    // after it now, and samples 2 and 3 what 0 and 1 read before it, so each step loads and
    // reorders only two registers of each side. Additions then bound the loop (two to each
    // multiply) while the multiply-add units wait: half the pair sums go to those as x * 1 + y,
    // whose product is exact and whose one rounding is the addition's, so the bits are the same.
    const double* newest = frames.data() + 2 * (position + length - age);
    auto afterAt = [newest] (int offset) KREL_TARGET_AVX2 { return _mm256_loadu_pd (newest + 2 * offset); };
    auto beforeAt = [newest] (int offset) KREL_TARGET_AVX2 {
        // Frames offset and offset + 1 back, the nearer first (loaded, the older comes first).
        return _mm256_permute4x64_pd (_mm256_loadu_pd (newest - 2 * offset - 2), _MM_SHUFFLE (1, 0, 3, 2));
    };

    __m256d sums[4];
    for (int k = 0; k < 4; ++k)
    {
        const double* middle = newest - 2 * (3 - k);
        sums[k] = _mm256_setr_pd (centre * middle[0], centre * middle[1], 0.0, 0.0);
    }
    const __m256d one = _mm256_set1_pd (1.0);
    __m256d after[4] { afterAt (-2), afterAt (-1), {}, {} };
    __m256d before[4] { {}, {}, beforeAt (2), beforeAt (1) };
    const double* coefficients = widePairCoefficients.data();
    for (int j = 1; j < halfLength; j += 2, coefficients += 4)
    {
        after[2] = afterAt (j - 1);
        after[3] = afterAt (j);
        before[0] = beforeAt (j + 3);
        before[1] = beforeAt (j + 2);
        const __m256d c = _mm256_loadu_pd (coefficients);
        for (int k = 0; k < 4; ++k)
        {
            const __m256d pair = k % 2 == 0 ? _mm256_add_pd (before[k], after[k]) : _mm256_fmadd_pd (before[k], one, after[k]);
            sums[k] = _mm256_add_pd (sums[k], _mm256_mul_pd (c, pair));
        }
        after[0] = after[2];
        after[1] = after[3];
        before[2] = before[0];
        before[3] = before[1];
    }
    for (int k = 0; k < 4; ++k)
    {
        const __m128d total = _mm_add_pd (_mm256_castpd256_pd128 (sums[k]), _mm256_extractf128_pd (sums[k], 1));
        _mm_storeu_pd (bands + 2 * k, total);
    }
}
} // namespace krel
#endif
