#pragma once

namespace krel
{
// True-peak reading as ITU-R BS.1770-4 defines it: 4x oversampling with the 48-coefficient
// interpolation filter its Annex 2 publishes, and never below the sample peak. This is what a
// compliant meter shows, so the editor's meters and krel-render's report read with it.
// Float arithmetic, never allocates.
class Bs1770TruePeakDetector
{
public:
    static constexpr int taps = 12;     // per phase
    static constexpr int phases = 4;

    void clear() noexcept;

    // Feeds one sample and raises peak to the largest magnitude found for that step: the
    // sample itself and the four interpolated points that lie between the window's samples
    // taps/2 - 1 and taps/2 counted from the oldest (about six samples back).
    void push (float x, float& peak) noexcept;

    // Feeds count samples and returns the largest magnitude found over all their steps: for finite
    // samples the same as push() for each in turn, bit for bit, but several steps at a time.
    float pushBlock (const float* samples, int count) noexcept;

    // Samples a peak can take to come out after the sample that makes it: push this many
    // zeros after the end of a stream to read all of it.
    static constexpr int flushLength() noexcept  { return taps; }

    // Largest magnitude of the four interpolated points of a window of `taps` samples,
    // oldest first (the sample peak is not included).
    static float interpolatedPeak (const float* window) noexcept;

    // Phase k's `taps` coefficients, oldest sample first (the Recommendation's row reversed).
    static const float* oldestFirstRow (int phase) noexcept;

    // SSE2 where the build targets x86 (the default); false runs the portable code, which gives
    // the same bits.
    void allowVectorKernel (bool allowed) noexcept  { vectorKernelAllowed = allowed; }
    bool usesVectorKernel() const noexcept;

private:
    // Each sample at pos and pos + taps, so the window of the last `taps` is contiguous.
    alignas (16) float ring[2 * taps] {};
    int position = 0;
    bool vectorKernelAllowed = true;
};
} // namespace krel
