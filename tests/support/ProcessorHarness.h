#pragma once

#include "engine/KrelAudioProcessor.h"

#include <memory>
#include <vector>

// Creates the processor the way hosts do and runs signals through it in host-sized blocks.
struct ProcessorHarness
{
    std::unique_ptr<KrelAudioProcessor> processor;

    explicit ProcessorHarness (int channels = 2)
    {
        processor.reset (dynamic_cast<KrelAudioProcessor*> (createPluginFilter()));
        if (channels == 1)
        {
            juce::AudioProcessor::BusesLayout mono;
            mono.inputBuses.add (juce::AudioChannelSet::mono());
            mono.outputBuses.add (juce::AudioChannelSet::mono());
            processor->setBusesLayout (mono);
        }
    }

    void set (const char* id, float value)
    {
        auto* p = processor->apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    void prepare (double rate = 48000.0, int block = 512) { processor->prepareToPlay (rate, block); }

    // Runs the buffer through the processor in blocks of the given size, in place.
    template <typename Sample>
    void run (juce::AudioBuffer<Sample>& buffer, int block)
    {
        juce::MidiBuffer midi;
        for (int start = 0; start < buffer.getNumSamples(); start += block)
        {
            const int n = std::min (block, buffer.getNumSamples() - start);
            juce::AudioBuffer<Sample> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
            processor->processBlock (view, midi);
        }
    }
};

template <typename Sample = double>
inline juce::AudioBuffer<Sample> makeSine (int channels, int samples, double frequency, double amplitude,
                                           double rate = 48000.0, double phase = 0.0)
{
    juce::AudioBuffer<Sample> b (channels, samples);
    for (int k = 0; k < channels; ++k)
        for (int i = 0; i < samples; ++i)
            b.setSample (k, i, (Sample) (amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate
                                                              + phase + 0.3 * k)));
    return b;
}

// Deterministic noise, low-passed a little so it is not all at Nyquist.
template <typename Sample = double>
inline juce::AudioBuffer<Sample> makeNoise (int channels, int samples, double amplitude, int seed = 1)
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
