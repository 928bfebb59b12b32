#pragma once

#include "SimdTarget.h"

#include <algorithm>
#include <cstddef>
#include <vector>

// The AVX2 kernel needs a GCC-compatible compiler for x86.
#define KREL_SPLITTER_WIDE KREL_HAS_X86_TARGETS

namespace krel
{
// Splits stereo audio into its band near half the sample rate and the rest, with a linear-phase
// high-pass of 2 * halfLength + 1 taps: the band holds nothing below about 0.45 of the rate and the
// rest nothing above about 0.485 (60 dB down). Band and rest add up to the input, delayed by
// halfLength samples. Keeps its input history so a band value of any recent sample can be computed
// later (after the guard's plain-delay stretches). Allocates only in prepare.
class NyquistBandSplitter
{
public:
    static constexpr int halfLength = 40;

    // history: how many samples back band values may be asked for (ages up to history - 1).
    void prepare (int history);
    void clear() noexcept;

    void write (double left, double right) noexcept
    {
        if (++position == length)
            position = 0;
        const auto lower = static_cast<std::size_t> (2 * position);
        const auto upper = static_cast<std::size_t> (2 * (position + length));
        frames[lower] = frames[upper] = left;
        frames[lower + 1] = frames[upper + 1] = right;
    }

    // write() for a run of pairs, the oldest first.
    void writeRun (const double* left, const double* right, int count) noexcept
    {
        for (int done = 0; done < count;)
        {
            // Up to the end of the lower copy, then from its start.
            const int start = position + 1 == length ? 0 : position + 1;
            const int n = std::min (count - done, length - start);
            double* lower = frames.data() + 2 * start;
            double* upper = lower + 2 * length;
            for (int i = 0; i < n; ++i)
            {
                lower[2 * i] = upper[2 * i] = left[done + i];
                lower[2 * i + 1] = upper[2 * i + 1] = right[done + i];
            }
            position = start + n - 1;
            done += n;
        }
    }

    // The input and its band at an age in samples (0 = the sample written last); the band needs
    // age >= halfLength.
    double inputAt (int channel, int age) const noexcept  { return frames[static_cast<std::size_t> (2 * (position + length - age) + channel)]; }
    // The input pair at an age as left/right, followed by the newer pairs up to age 0.
    const double* inputFrom (int age) const noexcept      { return frames.data() + 2 * (position + length - age); }
    void bandAt (int age, double& left, double& right) const noexcept;

    // bandAt for count consecutive samples, the oldest at age newestAge + count - 1, written
    // oldest first as left/right pairs to bands; the same values as bandAt gives.
    void bandsAt (int newestAge, int count, double* bands) const noexcept;

    // AVX2 where the processor has it (the default), decided in prepare(); false keeps SSE2. Both
    // do the same double operations in the same order, so they give the same bits.
    void allowWideKernels (bool allowed) noexcept  { wideAllowed = allowed; }
    bool usesWideKernels() const noexcept          { return wide; }

private:
    static constexpr int taps = 2 * halfLength + 1;
    static_assert (halfLength % 2 == 0, "the pairs go two at a time");

    void bandAtWide (int age, double& left, double& right) const noexcept;
    // The SSE2 kernel for four consecutive samples (ages age + 3 down to age), oldest first.
    void fourBandsAt (int age, double* bands) const noexcept;
    // Four consecutive samples' bands (ages age + 3 down to age), oldest first, in one pass.
    void fourBandsAtWide (int age, double* bands) const noexcept;

    // Folded taps: centre, then pairs at distance 1..halfLength.
    double centre = 0.0;
    std::vector<double> pairCoefficients;
    // For the AVX2 kernel: per two pairs j, j + 1 (j odd), { c_j, c_j, c_j+1, c_j+1 }.
    std::vector<double> widePairCoefficients;
    // Interleaved left/right frames, each twice (at pos and pos + length) so any window is contiguous.
    std::vector<double> frames;
    int length = 0;
    int position = 0;
    bool wideAllowed = true, wide = false;
};
} // namespace krel
