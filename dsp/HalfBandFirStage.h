#pragma once

#include "HalfBandStage.h"

#include <vector>

namespace krel
{
// Linear-phase stage: the framework's equiripple half-band FIR designs, as a polyphase filter that
// skips the zero taps and adds each symmetric pair of samples before multiplying. Histories are linear
// buffers (history, then the block), moved to the front after each block instead of shifted per sample.
class HalfBandFirStage final : public HalfBandStage
{
public:
    // Transition widths are normalised to the higher rate; attenuations in dB (negative).
    HalfBandFirStage (double transitionUp, double attenuationUp, double transitionDown, double attenuationDown);

    void prepare (int maxFrames, const HalfBandKernels& kernels) override;
    void reset() noexcept override;
    double getLatency() const noexcept override { return latency; }

    double* upInput() noexcept override { return upHistory.data() + 2 * upTaps.span(); }
    void up (int n, double* out) noexcept override;
    double* downInput() noexcept override { return downBlock.data(); }
    void down (int n, double* out) noexcept override;

private:
    // The non-zero taps of a half-band FIR: one per symmetric pair, and the centre tap.
    struct Taps
    {
        std::vector<double> pairs;
        double centre = 0.0;
        int count() const noexcept { return (int) pairs.size(); }
        int span() const noexcept  { return 2 * count() - 1; }   // history frames the pairs reach back
    };

    static Taps design (double transition, double attenuation, double scale, int& order);

    Taps upTaps, downTaps;
    double latency = 0.0;
    const HalfBandKernels* kernels = nullptr;

    std::vector<double> upHistory;    // span history frames, then the block
    std::vector<double> downBlock;    // the higher-rate block as written by the caller
    std::vector<double> evenHistory;  // even phase: span history frames, then the block
    std::vector<double> oddHistory;   // odd phase: pairs history frames, then the block
};
} // namespace krel
