#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Loading the plug-in and driving it the way a host does.
namespace hosted
{
// file: the .vst3 bundle on Linux; on Windows JUCE 7.0.5 wants the DLL inside the bundle.
std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& file, double sampleRate, int blockSize,
                                                 juce::PluginDescription& description, juce::String& error);

// Runs the message loop: VST3 latency and parameter notifications reach the host only through it.
void pumpMessages (int milliseconds);

// Releases, prepares at the new rate and pumps, so the reported latency is current.
void prepare (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize);

juce::AudioProcessorParameter* find (juce::AudioPluginInstance& plugin, const juce::String& hostName);

// Sets a parameter from its display text through the plug-in's own text conversion;
// returns false unless the plug-in then shows that value.
bool setFromText (juce::AudioPluginInstance& plugin, const juce::String& hostName, const juce::String& text);

// Runs the whole input through processBlock in host-sized blocks.
juce::AudioBuffer<float> process (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input, int blockSize);
} // namespace hosted
