#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace krel
{
// Rounds float samples to the grid of an integer bit depth, with TPDF dither (two uniform random
// values summed, +-1 step peak) added first, so that quiet signals keep their shape as a tone in a flat
// noise floor instead of becoming a square wave. The samples then pass through the file writer
// unchanged. Seeded, so a render is reproducible.
class Dither
{
public:
    Dither (int bitsPerSample, std::uint64_t seed);

    void process (juce::AudioBuffer<float>& block, int start, int numSamples);

    // A seed from a file's name: the same output gets the same dither whatever else runs beside it.
    static std::uint64_t seedFor (const juce::String& name);

private:
    double nextUniform();   // in [0, 1)

    double steps;           // grid steps per unit of full scale
    std::uint64_t state;
};
} // namespace krel
