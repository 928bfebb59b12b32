#pragma once

#include "PluginHost.h"

#include <vector>

namespace krel
{
// One plug-in in the comparison: loaded through the framework's LV2 hosting, set up as a user
// would through its parameters, then run on a signal with only its process calls timed.
class HostedContender
{
public:
    // A parameter by its host name, in the host's normalised units, and the text the plug-in must
    // show for it afterwards (a check that the value landed where it was meant to).
    struct Setting
    {
        juce::String name;
        float normalisedValue;
        juce::String expectedText;
    };

    HostedContender (juce::String label, const juce::File& bundle, const juce::String& uri);

    // Loads, instantiates, applies the settings (they reach the plug-in through one block, as
    // during playback) and prepares again; the error says what failed.
    juce::Result create (double sampleRate, int blockSize, const std::vector<Setting>& settings);

    // Opens the plug-in's editor in a window of its own, as a DAW does (needs a display).
    juce::Result openEditor();
    void closeEditor();

    // Runs the whole signal through in host blocks, looping it; returns the thread CPU seconds
    // spent inside the process calls, less the clock's own cost per call. Not on the message thread.
    double processTimed (const juce::AudioBuffer<float>& signal, double clockOverhead);

    const juce::String& getLabel() const      { return label; }
    const juce::String& getSettingsText() const { return settingsText; }
    int getLatency() const;
    float getOutputPeak() const               { return outputPeak; }   // of the last timed run

private:
    juce::String label, settingsText;
    PluginHost host;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    int blockSize = 512;
    float outputPeak = 0.0f;
};
} // namespace krel
