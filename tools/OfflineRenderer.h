#pragma once

#include "RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

// Runs the plug-in the way a host renders offline: the processor comes from the plug-in entry
// function, its parameters and the offline flag are set before prepareToPlay (there is no message
// loop here, so nothing may wait for a later change), and it is fed in host-sized blocks. The
// reported latency is compensated: the output starts with the input's first sample and has its length.
class OfflineRenderer
{
public:
    OfflineRenderer();
    ~OfflineRenderer();

    // Sets the parameters through the host's view of them. Fails on a value outside a parameter's range.
    juce::Result applySettings (const std::vector<ParameterSetting>& settings);

    // Fails when the plug-in does not take this channel count.
    juce::Result prepare (double sampleRate, int numChannels, int blockSize, bool realtime);
    int getLatencySamples() const;

    // Fills `block` (already cleared) with up to numSamples input frames starting at `position`.
    using InputReader = std::function<bool (juce::AudioBuffer<float>& block, juce::int64 position, int numSamples)>;
    // Receives aligned output frames; false stops the render.
    using OutputWriter = std::function<bool (const juce::AudioBuffer<float>& block, int start, int numSamples)>;
    using ProgressCallback = std::function<void (double fraction)>;

    juce::Result render (juce::int64 totalFrames, const InputReader& read, const OutputWriter& write,
                         const ProgressCallback& progress = {});

    // The settings in force, by parameter ID: numbers, choice labels and switches as the host shows them.
    juce::var describeSettings() const;

    juce::AudioProcessor& getProcessor()   { return *processor; }

private:
    juce::RangedAudioParameter* findParameter (const juce::String& parameterID) const;

    std::unique_ptr<juce::AudioProcessor> processor;
    int blockSize = 512;
    int numChannels = 2;
};
