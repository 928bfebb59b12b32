#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace krel
{
// The true-peak meter of ITU-R BS.1770-4, Annex 2, written from the published figures and nothing
// else: 4x oversampling with its 48-coefficient interpolation filter (12 per phase), the reading
// being the largest absolute value over the four phases and never below the sample peak. The signal
// is taken as starting and ending in silence, so the filter rings out after the last sample as a
// file player's meter would see it.
namespace bs1770_true_peak
{
// Linear (1.0 = 0 dBTP), the largest over all channels.
double truePeak (const juce::AudioBuffer<double>& signal);

// In dBTP; -100 for silence.
double truePeakDb (const juce::AudioBuffer<double>& signal);
} // namespace bs1770_true_peak
} // namespace krel
