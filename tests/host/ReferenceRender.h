#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// The same audio through krel-render, which runs the product library directly: the reference
// the hosted plug-ins must match.
struct ReferenceRender
{
    juce::String error;                 // empty on success
    juce::AudioBuffer<float> output;    // aligned with the input by the tool
    int latencySamples = -1;            // as the tool's report gives it
};

ReferenceRender renderWithTool (const juce::File& tool, const juce::File& folder, const juce::AudioBuffer<float>& input,
                                double sampleRate, const juce::StringArray& options);
