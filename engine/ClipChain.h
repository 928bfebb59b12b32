#pragma once

#include "Clipper.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>

// One oversampling configuration: its up- and down-sampler and the clipper that runs between them.
struct ClipChain
{
    // The oversampler's buffers grow with its block size (about 8 kB per sample at x256), so
    // chains are prepared for at most this many samples and longer chunks run in sub-blocks.
    static constexpr int maxSubBlock = 2048;

    int stages = 0;                 // factor 2^stages
    bool minimumPhase = false;
    int latency = 0;                // base-rate samples
    int generation = 0;             // prepareGeneration it was built for
    int subBlockSize = 1;           // largest block handed to the oversampler
    std::unique_ptr<juce::dsp::Oversampling<double>> oversampler;  // none at x1
    Clipper clipper;

    // Scratch second channel for mono: the framework's oversampler works on two channels.
    juce::HeapBlock<double> monoScratch;

    bool matches (int quality, bool minPhase) const noexcept { return stages == quality && minimumPhase == minPhase; }

    // Up-clip-down in place on one chunk of at most the prepared block size.
    void process (double* const* channels, int numChannels, int numSamples) noexcept;
};

// Allocates and designs filters: never on the audio thread while audio runs.
std::unique_ptr<ClipChain> buildClipChain (int stages, bool minimumPhase, double sampleRate, int maxBlockSize);
