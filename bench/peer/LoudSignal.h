#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace krel
{
// The stereo programme both plug-ins get, with its sample peak at a given level (dBFS):
//   noise  white noise, seeded, independent per channel
//   music  tones, a bass line, band-limited noise and drum-like hits, the way a mix bus sounds
struct LoudSignal
{
    enum class Kind { noise, music };

    static bool parseKind (const juce::String& name, Kind& kind);
    static juce::AudioBuffer<float> make (Kind kind, double sampleRate, int frames, double peakDb);
};
} // namespace krel
