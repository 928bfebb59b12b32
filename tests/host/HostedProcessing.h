#pragma once

#include "PluginHost.h"

#include <vector>

namespace krel
{
// The nine parameters as hosts list them.
const juce::StringArray& expectedParameterNames();

// The hosted parameter with this name. "Bypass" is the host's bypass control: for VST3 the
// plug-in's own "Bypass", for LV2 the plug-in's enabled port.
juce::AudioProcessorParameter* findHostParameter (juce::AudioPluginInstance&, const juce::String& name);

// The plug-in's own parameter with this name, never the host's bypass control (under LV2 "Bypass"
// is both: the enabled port and the plug-in's parameter).
juce::AudioProcessorParameter* findOwnParameter (juce::AudioPluginInstance&, const juce::String& name);

// A setting in the host's normalised units, of the host's control of that name or of the
// plug-in's own parameter.
struct HostSetting
{
    juce::String name;
    float normalisedValue;
    bool ownParameter = false;
};

// Sets the values the way a user does while the host plays, lets one block carry them to the
// plug-in, then prepares again for the render (offline unless realtime), as a DAW does before a
// bounce. Afterwards the plug-in starts from its reset state with these settings in force.
void applySettingsAndPrepare (juce::AudioPluginInstance&, const std::vector<HostSetting>&, double sampleRate,
                              int blockSize, bool realtime = false);

// Runs the input through the instance in host blocks, followed by silence, and returns the part
// that lines up with the input, using the latency the host reads after the run. `latency` receives it.
juce::AudioBuffer<float> processAligned (juce::AudioPluginInstance&, const juce::AudioBuffer<float>& input,
                                         int blockSize, int& latency);

// A loud stereo test signal with overs: tones, inter-sample peaks and band-limited noise.
juce::AudioBuffer<float> makeTestSignal (double sampleRate, int frames);

// The classic inter-sample-peak signal: a tone at a quarter of the rate, 45° (left) and 30° (right)
// off its samples, so the samples read 3 dB and 1.2 dB below its true peak of +4 dBFS. Clipped at
// the base rate, its harmonics fold back onto itself and nothing lands where detectors disagree.
juce::AudioBuffer<float> makeQuarterRateTone (int frames);
} // namespace krel
