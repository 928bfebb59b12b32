#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

namespace krel
{
// libebur128 as an outside loudness meter over whole signals: integrated loudness, loudness range,
// and the largest short-term and momentary loudness read every 100 ms; empty for silence.
struct LoudnessReading
{
    std::optional<double> integratedLufs, loudnessRangeLu, maxShortTermLufs, maxMomentaryLufs;
};

LoudnessReading measureLoudness (const juce::AudioBuffer<float>& signal, double sampleRate);

// The signals taken together as one programme.
std::optional<double> jointIntegratedLufs (const std::vector<const juce::AudioBuffer<float>*>& signals, double sampleRate);
} // namespace krel
