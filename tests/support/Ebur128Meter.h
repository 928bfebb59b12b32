#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace krel
{
// libebur128 as an outside meter: integrated loudness and its true peak (its own oversampling
// interpolator, not the Annex's filter), for one signal measured whole.
struct Ebur128Reading
{
    double integratedLufs = -HUGE_VAL;   // -inf below the absolute gate
    double truePeakDb = -100.0;          // largest over all channels
    bool valid = false;
};

Ebur128Reading measureEbur128 (const juce::AudioBuffer<double>& signal, double sampleRate);
} // namespace krel
