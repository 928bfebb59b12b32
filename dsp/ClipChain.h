#pragma once

#include "Clipper.h"
#include "HalfBandCascade.h"

#include <memory>

namespace krel
{
// One oversampling configuration: its up- and down-sampler and the clipper that runs between them.
struct ClipChain
{
    // Sub-blocks hold at most this many samples at the oversampled rate, so the cascade's buffers
    // stay in cache at every factor; longer chunks run in several sub-blocks.
    static constexpr int maxOversampledBlock = 2048;

    int stages = 0;                 // factor 2^stages
    bool minimumPhase = false;
    int latency = 0;                // base-rate samples
    int generation = 0;             // prepareGeneration it was built for
    int subBlockSize = 1;           // largest base-rate block handed to the cascade
    std::unique_ptr<HalfBandCascade> cascade;  // none at x1; mono runs channel 0 on both sides
    Clipper clipper;

    bool matches (int quality, bool minPhase) const noexcept { return stages == quality && minimumPhase == minPhase; }

    // Up-clip-down in place on one chunk of at most the prepared block size.
    void process (double* const* channels, int numChannels, int numSamples) noexcept;
};

// Allocates and designs filters: never on the audio thread while audio runs.
std::unique_ptr<ClipChain> buildClipChain (int stages, bool minimumPhase, double sampleRate, int maxBlockSize);
} // namespace krel
