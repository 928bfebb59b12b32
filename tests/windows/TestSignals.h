#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Deterministic stereo inputs, bit-identical on every platform (so outputs can be compared across
// builds): only +, ×, / and square roots, which IEEE arithmetic rounds the same everywhere.
namespace signals
{
// White noise in ±amplitude, a different sequence per channel.
juce::AudioBuffer<float> noise (int numSamples, float amplitude);

// Quarter-rate sines of peak 1.6 sampled 45° (left) and 30° (right) off their crests: clipped even
// without oversampling they stay a clean quarter-rate wave whose true peak lies between samples.
juce::AudioBuffer<float> loudQuarterRate (int numSamples);

// Chords of tones between 1/24 and 1/3 of the rate, far over the ceiling: band-limited, so a true-peak
// meter can read them exactly.
juce::AudioBuffer<float> loudChords (int numSamples);
} // namespace signals
