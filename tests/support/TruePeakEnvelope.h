#pragma once

#include "support/SincUpsampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace krel
{
// The true peak near every sample of a long signal, for tests that judge it stretch by stretch. The
// reconstruction is SincUpsampler's (Kaiser-windowed sinc, +-128 taps): a position depends on no
// sample further than `reach` away, so a stretch is judged by its own neighbourhood, whatever the
// signal does elsewhere (an ideal reconstruction would let loud full-band audio a thousand samples
// away move it by several percent). Computed by fast convolution at 8 positions per sample, piece
// by piece, with every local maximum refined by the parabola through it and its two neighbours:
// the 8 positions alone could miss a peak near half the sample rate by 0.16 dB.
namespace true_peak_envelope
{
inline constexpr int reach = sinc_upsampler::halfSpan;

// Element n: the largest magnitude over every channel at the positions from sample n up to n + 1.
// Samples outside the signal count as 0.
std::vector<float> perSample (const juce::AudioBuffer<double>& signal);
} // namespace true_peak_envelope
} // namespace krel
