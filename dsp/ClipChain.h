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
    // Outputs after a cold start (reset) that still carry its transient: the input before the start,
    // which the chain never saw, reaches later outputs through its filters' ringing. From this output
    // on the transient stays below the filters' stop-band level relative to the input's peak.
    int settleLength = 0;
    int subBlockSize = 1;           // largest base-rate block handed to the cascade
    std::unique_ptr<HalfBandCascade> cascade;  // none at x1; mono runs channel 0 on both sides
    Clipper clipper;

    bool matches (int quality, bool minPhase) const noexcept { return stages == quality && minimumPhase == minPhase; }

    // A cold start: filters and clipper empty.
    void reset() noexcept;
    // Has run settleLength samples since it was built or reset.
    bool hasSettled() const noexcept { return samplesSinceReset >= settleLength; }

    // Up-clip-down in place on one chunk of at most the prepared block size.
    void process (double* const* channels, int numChannels, int numSamples) noexcept;

private:
    int samplesSinceReset = 0;      // counted up to settleLength
};

// Allocates and designs filters: never on the audio thread while audio runs.
std::unique_ptr<ClipChain> buildClipChain (int stages, bool minimumPhase, double sampleRate, int maxBlockSize);
} // namespace krel
