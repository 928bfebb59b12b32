#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The host's own true-peak meter: the largest magnitude of the signal interpolated at 16 points
// per sample by a Kaiser-windowed sinc of 128 taps (independent of the plug-in's detector).
// Samples closer than 64 to either end are left out (the interpolator would see zeros there).
float truePeak16 (const juce::AudioBuffer<float>& signal, int firstSample);
