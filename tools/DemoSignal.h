#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace krel
{
// A few seconds of a mix-like stereo signal at 48 kHz: kick, bass, snare, hats and a pad at
// 120 BPM, pushed to about +6 dBFS so that the clipper has plenty of overs to work on.
// The same every time.
juce::AudioBuffer<float> makeDemoSignal (double sampleRate = 48000.0, double seconds = 6.0);
} // namespace krel
