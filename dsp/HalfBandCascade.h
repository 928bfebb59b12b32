#pragma once

#include "HalfBandStage.h"
#include "ThiranDelay.h"

#include <memory>
#include <vector>

namespace krel
{
// Oversampling by 2^stages with a cascade of half-band stages, stereo. Filter designs, latency and
// output follow the framework's dsp::Oversampling built with the same stages and integer latency: the
// summed stage latency is rounded up to whole samples by a Thiran fractional delay after the last
// down-sampling step.
//
// Per block: processUp() from base-rate channels, then work on getUpsampled() in place, then
// processDown() back to base-rate channels. Blocks may have any length up to the prepared size; the
// output does not depend on how a signal is divided into blocks.
class HalfBandCascade
{
public:
    struct Settings
    {
        int stages = 1;               // 1..8
        bool minimumPhase = false;    // polyphase IIR stages instead of linear-phase FIR
        bool allowWideKernels = true; // AVX2+FMA where the processor has it; false forces SSE2
    };

    // Designs the filters and allocates: never on the audio thread.
    void prepare (const Settings& settings, int maxBlockSize);
    void reset() noexcept;

    int getStages() const noexcept               { return (int) stages.size(); }
    int getFactor() const noexcept               { return 1 << getStages(); }
    int getMaxBlockSize() const noexcept         { return maxBlock; }
    bool usesWideKernels() const noexcept        { return wide; }

    // Whole base-rate samples from input to output, the fractional delay included.
    int getLatencyInSamples() const noexcept     { return latency; }
    // The stages' own latency and the fractional delay that rounds it up.
    double getStageLatency() const noexcept      { return stageLatency; }
    double getFractionalDelay() const noexcept   { return fractionalDelay.getDelay(); }

    // numSamples <= getMaxBlockSize(). With one channel, channel 0 also feeds the second.
    void processUp (const double* const* channels, int numChannels, int numSamples) noexcept;
    // Channel 0 or 1 of the last processUp() block: numSamples * getFactor() samples, writable.
    double* getUpsampled (int channel) noexcept  { return upsampled[(size_t) channel].data(); }
    // Writes numChannels (1 or 2) base-rate channels.
    void processDown (double* const* channels, int numChannels, int numSamples) noexcept;

    // What dsp::Oversampling reports for the same stages: summed latency and the fractional delay.
    static double summedLatency (const std::vector<double>& stageLatencies) noexcept;
    static double fractionalDelayFor (double latency) noexcept;

private:
    std::vector<std::unique_ptr<HalfBandStage>> stages;
    ThiranDelay fractionalDelay;
    double stageLatency = 0.0;
    int latency = 0, maxBlock = 0;
    bool wide = false;

    std::vector<double> topFrames, baseFrames;   // interleaved stereo
    std::vector<double> upsampled[2];            // planar, at the top rate
};
} // namespace krel
