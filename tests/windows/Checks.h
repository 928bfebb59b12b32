#pragma once

#include "CheckLog.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The checks a host makes on a loaded Krel; each reports through the log.
void checkIdentity (const juce::PluginDescription& description, juce::AudioPluginInstance& plugin, CheckLog& log);
void checkLatencyAndBypass (juce::AudioPluginInstance& plugin, CheckLog& log);
// Clips loud signals with two settings and holds the output's true peak to the ceiling. Appends each
// output (interleaved 32-bit floats) to outputFile when one is given, for comparing two builds.
void checkClipping (juce::AudioPluginInstance& plugin, const juce::File& outputFile, CheckLog& log);
void checkStateRoundTrip (juce::AudioPluginInstance& plugin, juce::AudioPluginInstance& fresh, CheckLog& log);
void checkEditor (juce::AudioPluginInstance& plugin, CheckLog& log);
