/*
 * Builds and runs one oversampled clip path. buildClipChain clamps the factor to 2^0..2^8, adds
 * that many half-band stages (IIR for minimum phase, equiripple FIR otherwise), records the
 * rounded latency, and prepares the clipper at the oversampled rate. process runs the clipper
 * directly at x1, or else feeds the oversampler in sub-blocks of at most subBlockSize: up, clip,
 * then down back into the caller's buffers.
 */
#include "ClipChain.h"

#include <algorithm>
#include <cmath>

using namespace juce;

std::unique_ptr<ClipChain> buildClipChain (int stages, bool minimumPhase, double sampleRate, int maxBlockSize)
{
    auto chain = std::make_unique<ClipChain>();
    // The chain is built for the clamped count, so a request for 10 stages yields x256 and
    // matches() later compares against 8.
    chain->stages = jlimit (0, 8, stages);
    chain->minimumPhase = minimumPhase;
    chain->subBlockSize = jlimit (1, ClipChain::maxSubBlock, maxBlockSize);

    if (chain->stages > 0)
    {
        using OS = dsp::Oversampling<double>;
        // The oversampler is constructed for two channels, so mono input needs monoScratch.
        chain->oversampler = std::make_unique<OS> (2);
        // Removes any stages the constructor added, so that only the stages below exist.
        chain->oversampler->clearOversamplingStages();

        const auto type = minimumPhase ? OS::filterHalfBandPolyphaseIIR : OS::filterHalfBandFIREquiripple;
        for (int k = 0; k < chain->stages; ++k)
        {
            // The first stage sits next to the audio band and gets the steepest filters.
            chain->oversampler->addOversamplingStage (type,
                                                      k == 0 ? 0.05 : 0.10, -110.0,
                                                      k == 0 ? 0.06 : 0.12, -110.0);
        }

        // Integer latency lets the rounded value below equal the delay the oversampler really
        // applies.
        chain->oversampler->setUsingIntegerLatency (true);
        chain->oversampler->initProcessing ((size_t) chain->subBlockSize);
        chain->latency = (int) std::lround (chain->oversampler->getLatencyInSamples());
        // The scratch block is zeroed and sized to one sub-block. At x1 it stays unallocated,
        // because process never reaches it there.
        chain->monoScratch.allocate ((size_t) chain->subBlockSize, true);
    }

    // The clipper runs at the oversampled rate: at 48000 Hz with 3 stages it is prepared for
    // 384000 Hz.
    chain->clipper.prepare (sampleRate * std::ldexp (1.0, chain->stages));
    return chain;
}

void ClipChain::process (double* const* channels, int numChannels, int numSamples) noexcept
{
    // Only two channels are ever processed; any further channels pass through untouched.
    numChannels = std::min (numChannels, 2);

    if (oversampler == nullptr)
    {
        clipper.process (channels, numChannels, numSamples);
        return;
    }

    // Sub-blocks keep the oversampler's buffers small; its filters carry their state across them.
    for (int start = 0; start < numSamples; start += subBlockSize)
    {
        const int length = std::min (subBlockSize, numSamples - start);
        // For mono, the second pointer is the scratch block, which receives a copy of the chunk,
        // so both oversampler channels see the same input.
        double* pointers[2] { channels[0] + start,
                              numChannels > 1 ? channels[1] + start : monoScratch.get() };

        if (numChannels == 1)
            std::copy (pointers[0], pointers[0] + length, pointers[1]);

        dsp::AudioBlock<double> block (pointers, 2, (size_t) length);
        auto up = oversampler->processSamplesUp (block);

        double* upPointers[2] { up.getChannelPointer (0), up.getChannelPointer (1) };
        // Only numChannels are clipped, so the scratch copy of a mono signal is filtered but never
        // clipped.
        clipper.process (upPointers, numChannels, (int) up.getNumSamples());

        // Downsampling writes back into block, that is into the caller's channels at this offset.
        oversampler->processSamplesDown (block);
    }
}
