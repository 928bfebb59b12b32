#pragma once

#include "HalfBandStage.h"

#include <vector>

namespace krel
{
// Minimum-phase stage: the framework's polyphase all-pass half-band designs. The two paths run at the
// lower rate; their states stay in registers for a whole block. Its latency is the phase delay of the
// equivalent IIR filter near DC, as the framework's stage reports it.
class HalfBandIirStage final : public HalfBandStage
{
public:
    HalfBandIirStage (double transitionUp, double attenuationUp, double transitionDown, double attenuationDown);

    void prepare (int maxFrames, const HalfBandKernels& kernels) override;
    void reset() noexcept override;
    double getLatency() const noexcept override { return latency; }

    double* upInput() noexcept override { return upBlock.data(); }
    void up (int n, double* out) noexcept override;
    double* downInput() noexcept override { return downBlock.data(); }
    void down (int n, double* out) noexcept override;

private:
    // Coefficients and states in the kernels' layout: four doubles per direct section.
    struct Paths
    {
        int sections = 0;
        std::vector<double> coefficients, states;
        double held[2] {};
    };

    static Paths design (double transition, double attenuation, double& phaseDelay);

    Paths upPaths, downPaths;
    double latency = 0.0;
    const HalfBandKernels* kernels = nullptr;
    std::vector<double> upBlock, downBlock;
};
} // namespace krel
