#include "ClipChain.h"

#include <algorithm>
#include <cmath>

namespace krel
{
std::unique_ptr<ClipChain> buildClipChain (int stages, bool minimumPhase, double sampleRate, int maxBlockSize)
{
    auto chain = std::make_unique<ClipChain>();
    chain->stages = std::clamp (stages, 0, 8);
    chain->minimumPhase = minimumPhase;
    chain->subBlockSize = std::clamp (ClipChain::maxOversampledBlock >> chain->stages, 1, std::max (1, maxBlockSize));

    if (chain->stages > 0)
    {
        chain->cascade = std::make_unique<HalfBandCascade>();
        chain->cascade->prepare ({ chain->stages, minimumPhase }, chain->subBlockSize);
        chain->latency = chain->cascade->getLatencyInSamples();
    }

    chain->clipper.prepare (sampleRate * std::ldexp (1.0, chain->stages));
    return chain;
}

void ClipChain::process (double* const* channels, int numChannels, int numSamples) noexcept
{
    numChannels = std::min (numChannels, 2);

    if (cascade == nullptr)
    {
        clipper.process (channels, numChannels, numSamples);
        return;
    }

    // The cascade's filters carry their state across sub-blocks.
    for (int start = 0; start < numSamples; start += subBlockSize)
    {
        const int length = std::min (subBlockSize, numSamples - start);
        double* pointers[2] { channels[0] + start, numChannels > 1 ? channels[1] + start : nullptr };

        cascade->processUp (pointers, numChannels, length);
        double* up[2] { cascade->getUpsampled (0), cascade->getUpsampled (1) };
        clipper.process (up, numChannels, length * cascade->getFactor());
        cascade->processDown (pointers, numChannels, length);
    }
}
} // namespace krel
