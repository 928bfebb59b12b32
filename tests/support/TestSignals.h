#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace krel
{
// Signals the tests feed: tones, sums of random tones, noise and fade shapes. Every maker is
// deterministic (fixed formulas and seeds), so a test sees the same samples on every run.
namespace test_signals
{
inline constexpr double pi = 3.14159265358979323846;

// amplitude * sin (2 pi frequency n / sampleRate + phase). With a sample rate of 1 the frequency is
// a fraction of the rate.
std::vector<double> sine (double sampleRate, double frequency, double phase, double amplitude, std::size_t length);

// Sum of `tones` unit sines whose frequencies and phases are drawn in turn, uniformly from
// [lowestFrequency, highestFrequency) and [0, 2 pi). Not normalised: callers scale it as they need.
std::vector<double> randomToneSum (double sampleRate, std::size_t length, unsigned seed, int tones,
                                   double lowestFrequency, double highestFrequency);

// Raised-cosine fade-in gain at sample i of a fade `length` samples long, taken at the sample's
// centre so that neither end is exactly 0 or 1. A fade-out reads it backwards.
double raisedCosineFadeIn (int i, int length);

// The same sine in every channel, each channel's phase `channelPhaseStep` further on, so a swap of
// channels shows.
template <typename Sample = double>
juce::AudioBuffer<Sample> makeSine (int channels, int samples, double frequency, double amplitude,
                                    double rate = 48000.0, double phase = 0.0, double channelPhaseStep = 0.3)
{
    juce::AudioBuffer<Sample> b (channels, samples);
    for (int k = 0; k < channels; ++k)
        for (int i = 0; i < samples; ++i)
            b.setSample (k, i, (Sample) (amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate
                                                              + phase + channelPhaseStep * k)));
    return b;
}

// Deterministic noise, low-passed a little so it is not all at Nyquist.
template <typename Sample = double>
juce::AudioBuffer<Sample> makeNoise (int channels, int samples, double amplitude, int seed = 1)
{
    juce::Random random (seed);
    juce::AudioBuffer<Sample> b (channels, samples);
    for (int k = 0; k < channels; ++k)
    {
        double state = 0.0;
        for (int i = 0; i < samples; ++i)
        {
            state = 0.7 * state + 0.3 * (random.nextDouble() * 2.0 - 1.0);
            b.setSample (k, i, (Sample) (amplitude * state));
        }
    }
    return b;
}
} // namespace test_signals
} // namespace krel
