#include "Dither.h"

#include <cmath>

namespace krel
{
Dither::Dither (int bitsPerSample, std::uint64_t seed)
    : steps (std::ldexp (1.0, bitsPerSample - 1)),
      state (seed != 0 ? seed : 0x9E3779B97F4A7C15ull)
{
}

double Dither::nextUniform()
{
    // xorshift64*: fast, and good enough for dither noise.
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return (double) ((state * 0x2545F4914F6CDD1Dull) >> 11) * 0x1.0p-53;
}

void Dither::process (juce::AudioBuffer<float>& block, int start, int numSamples)
{
    // The writers turn full scale into 2^(bits-1) steps and keep values on the grid exactly.
    const double lowest = -steps, highest = steps - 1.0;

    for (int k = 0; k < block.getNumChannels(); ++k)
    {
        float* samples = block.getWritePointer (k, start);
        for (int i = 0; i < numSamples; ++i)
        {
            const double noise = nextUniform() - nextUniform();
            const double level = std::floor ((double) samples[i] * steps + noise + 0.5);
            samples[i] = (float) (juce::jlimit (lowest, highest, level) / steps);
        }
    }
}

std::uint64_t Dither::seedFor (const juce::String& name)
{
    // FNV-1a over the UTF-8 bytes: stable across runs and platforms, unlike std::hash.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (auto* p = name.toRawUTF8(); *p != 0; ++p)
        hash = (hash ^ (std::uint8_t) *p) * 0x100000001b3ull;
    return hash;
}
} // namespace krel
