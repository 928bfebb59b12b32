#pragma once

#include "HalfBandKernels.h"

namespace krel
{
// One factor-of-two step of an oversampling cascade, both directions, on stereo frames (left and right
// interleaved). The caller writes a block into upInput() or downInput() and then runs up() or down();
// each filter keeps its state across blocks.
class HalfBandStage
{
public:
    virtual ~HalfBandStage() = default;

    // Allocates for blocks of up to maxFrames frames at the lower rate (twice that at the higher).
    virtual void prepare (int maxFrames, const HalfBandKernels& kernels) = 0;
    virtual void reset() noexcept = 0;

    // Delay of up then down, in samples of the higher rate.
    virtual double getLatency() const noexcept = 0;

    virtual double* upInput() noexcept = 0;               // room for n lower-rate frames
    virtual void up (int n, double* out) noexcept = 0;    // writes 2n higher-rate frames
    virtual double* downInput() noexcept = 0;             // room for 2n higher-rate frames
    virtual void down (int n, double* out) noexcept = 0;  // writes n lower-rate frames
};
} // namespace krel
