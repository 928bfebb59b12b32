#pragma once

#include "plugin/KrelAudioProcessor.h"

#include <memory>
#include <vector>

namespace krel
{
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
} // namespace krel
