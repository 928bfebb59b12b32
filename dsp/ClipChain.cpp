#include "ClipChain.h"

#include "HalfBandDesigns.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace krel
{
namespace
{
// The settle length of a cascade started cold. Its output n misses the input from before the start
// weighted by the impulse response beyond n, so it is at most the input's peak times the sum of
// |response| beyond n: the settle length is where that sum falls to `level`. Measured once on the
// cascade itself, which is left reset.
int measureSettleLength (HalfBandCascade& cascade, double level)
{
    // The response is read until a stretch of it adds nothing measurable to the sum.
    constexpr int quietStretch = 256, longest = 1 << 16;
    const double negligible = level * 1.0e-6;

    const int blockLength = cascade.getMaxBlockSize();
    std::vector<double> response, block ((size_t) blockLength);
    while ((int) response.size() < longest)
    {
        std::fill (block.begin(), block.end(), 0.0);
        if (response.empty())
            block[0] = 1.0;

        double* channel[1] { block.data() };
        cascade.processUp (channel, 1, blockLength);
        cascade.processDown (channel, 1, blockLength);
        for (double v : block)
            response.push_back (std::abs (v));

        const auto size = (int) response.size();
        if (size > cascade.getLatencyInSamples() + quietStretch
            && std::accumulate (response.end() - quietStretch, response.end(), 0.0) < negligible)
            break;
    }
    cascade.reset();

    double tail = 0.0;
    auto n = response.size();
    while (n > 0 && tail + response[n - 1] <= level)
        tail += response[--n];
    return (int) n;
}
} // namespace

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
        chain->settleLength = measureSettleLength (*chain->cascade, std::pow (10.0, HalfBandDesigns::attenuation / 20.0));
    }

    chain->clipper.prepare (sampleRate * std::ldexp (1.0, chain->stages));
    return chain;
}

void ClipChain::reset() noexcept
{
    if (cascade != nullptr)
        cascade->reset();
    clipper.reset();
    samplesSinceReset = 0;
}

void ClipChain::process (double* const* channels, int numChannels, int numSamples) noexcept
{
    numChannels = std::min (numChannels, 2);
    samplesSinceReset = std::min (settleLength, samplesSinceReset + std::max (0, numSamples));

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
