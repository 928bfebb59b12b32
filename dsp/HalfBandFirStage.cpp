/*
 * Runs a linear-phase half-band stage on stored FIR impulses and keeps only their non-zero taps.
 * prepare must come before up or down: it stores the kernel set's address and sizes buffers of
 * stereo frames, two doubles each. A caller writes a block at upInput or downInput, and up or down
 * then filters it and moves its newest frames to the buffer front as history.
 */
#include "HalfBandFirStage.h"

#include "HalfBandDesigns.h"

#include <algorithm>
#include <cassert>

namespace krel
{
HalfBandFirStage::Taps HalfBandFirStage::design (double transition, double attenuation, double scale, int& order)
{
    const auto& impulse = HalfBandDesigns::fir (transition, attenuation).impulse;
    const double* h = impulse.data();
    order = (int) impulse.size() - 1;

    // order = 2 * centre with the centre index odd: the taps an even distance from it are zero.
    const int centre = order / 2;
    // Example: 11 taps give order 10 and centre 5; pairs come from k = 0, 2, 4 (partners 10, 8,
    // 6), so count is 3 and span is 5.
    assert (order % 2 == 0 && centre % 2 == 1);

    Taps taps;
    for (int k = 0; k < centre; k += 2)
        taps.pairs.push_back (scale * h[k]);
    taps.centre = scale * h[centre];
    return taps;
}

HalfBandFirStage::HalfBandFirStage (double transitionUp, double attenuationUp, double transitionDown, double attenuationDown)
{
    int orderUp = 0, orderDown = 0;
    // Up-sampling doubles the signal (it inserts zeros); the factor 2 is exact in the taps.
    upTaps = design (transitionUp, attenuationUp, 2.0, orderUp);
    downTaps = design (transitionDown, attenuationDown, 1.0, orderDown);
    // Each linear-phase filter delays by half its order at the higher rate; orders 10 and 10 give
    // 10.
    latency = (double) (orderUp + orderDown) * 0.5;
}

void HalfBandFirStage::prepare (int maxFrames, const HalfBandKernels& k)
{
    kernels = &k;
    // Sizes count frames at the lower rate: up needs span history frames before its block, down
    // takes two high-rate frames per output frame, and the odd phase keeps pairs history frames
    // because the kernel reads odd[i - pairs].
    upHistory.assign ((size_t) (2 * (upTaps.span() + maxFrames)), 0.0);
    downBlock.assign ((size_t) (4 * maxFrames), 0.0);
    evenHistory.assign ((size_t) (2 * (downTaps.span() + maxFrames)), 0.0);
    oddHistory.assign ((size_t) (2 * (downTaps.count() + maxFrames)), 0.0);
}

void HalfBandFirStage::reset() noexcept
{
    for (auto* v : { &upHistory, &downBlock, &evenHistory, &oddHistory })
        std::fill (v->begin(), v->end(), 0.0);
}

namespace
{
    // Keeps the last `frames` frames before `end` as the next block's history at `start`.
    void keepHistory (double* start, const double* end, int frames) noexcept
    {
        // The source lies after the destination, so the forward copy stays correct when a short
        // block makes the ranges overlap.
        std::copy (end - 2 * frames, end, start);
    }
}

void HalfBandFirStage::up (int n, double* out) noexcept
{
    double* block = upInput();
    kernels->firUp (block, out, n, upTaps.pairs.data(), upTaps.count(), upTaps.centre);
    keepHistory (upHistory.data(), block + 2 * n, upTaps.span());
}

void HalfBandFirStage::down (int n, double* out) noexcept
{
    double* even = evenHistory.data() + 2 * downTaps.span();
    double* odd = oddHistory.data() + 2 * downTaps.count();
    const double* in = downBlock.data();

    for (int i = 0; i < n; ++i)
    {
        even[2 * i] = in[4 * i];
        even[2 * i + 1] = in[4 * i + 1];
        odd[2 * i] = in[4 * i + 2];
        odd[2 * i + 1] = in[4 * i + 3];
    }

    kernels->firDown (even, odd, out, n, downTaps.pairs.data(), downTaps.count(), downTaps.centre);
    keepHistory (evenHistory.data(), even + 2 * n, downTaps.span());
    keepHistory (oddHistory.data(), odd + 2 * n, downTaps.count());
}
} // namespace krel
