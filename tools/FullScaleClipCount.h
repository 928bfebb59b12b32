#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

#include "IntegerGrid.h"

namespace krel
{
// Counts the samples an output cannot hold and flattens at full scale. An integer file holds what
// rounds into its range (IntegerGrid); counted before dither, so that dither's own +-1 step at full
// scale is not taken for clipping. A float WAV holds everything. A lossy codec takes float too, but
// a player decoding to integer clips what lies beyond +-1.0, so those are counted.
class FullScaleClipCount
{
public:
    enum class Output { integerFile, floatFile, lossy };

    FullScaleClipCount (Output kind, int bitsPerSample);

    void reset()   { clipped = 0; }
    void add (const juce::AudioBuffer<float>& block, int start, int numSamples);
    juce::int64 count() const   { return clipped; }

private:
    bool isClipped (float sample) const;

    Output kind;
    std::optional<IntegerGrid> grid;
    juce::int64 clipped = 0;
};
} // namespace krel
