#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace krel
{
// Ideal band-limited reconstruction for tests, independent of the product: the whole signal is
// zero-padded to at least twice its length, transformed once, and every fractional position n + p/L is
// the inverse transform of the spectrum delayed by p/L of a sample (the same values as zero-padding
// the spectrum to L times its length). Flat to the Nyquist frequency, where the bin is split evenly
// between both signs. Samples outside the signal count as 0.
namespace fft_upsampler
{
// Linear true peak (1.0 = 0 dBFS) over every channel at the positions from sample `begin` up to, not
// including, sample `end` (both may lie outside the signal, to catch ringing before and after it).
double truePeak (const juce::AudioBuffer<double>& signal, int begin, int end, int oversampling = 16);

// The whole signal plus 32 samples of reconstruction on either side.
double truePeak (const juce::AudioBuffer<double>& signal, int oversampling = 16);

// The same in dBFS; -100 for silence.
double truePeakDb (const juce::AudioBuffer<double>& signal, int oversampling = 16);

// One channel reconstructed at `oversampling` positions per sample, the first of each group being
// the sample itself.
std::vector<double> upsample (const std::vector<double>& x, int oversampling = 16);
} // namespace fft_upsampler
} // namespace krel
