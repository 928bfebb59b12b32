#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>
#include <vector>

namespace krel
{
// What the ceiling table drives over the ceiling: excerpts of produced songs (material/), white-noise
// bursts and tones. Every signal is stereo, 2.5-3 s long, with its sample peak at exactly 0 dBFS.
enum class MaterialKind { music, noiseBursts, tones };

struct Material
{
    std::string name;    // letters, digits and underscores: part of test names
    MaterialKind kind;
    std::string file;    // music only: the excerpt in material/
};

const std::vector<Material>& ceilingMaterials();

const char* kindName (MaterialKind kind);

// The signal at this rate; music is resampled from its file's 44.1 kHz with a long windowed sinc.
// Built once per material and rate, then shared.
const juce::AudioBuffer<double>& materialSignal (const Material& material, double sampleRate);
} // namespace krel
