#pragma once

#include "RenderOptions.h"

#include "dsp/PeakHistoryEntry.h"
#include "plugin/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <optional>

namespace krel
{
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

    // Quick passes (a loudness search) run at x1 oversampling whatever the settings say; false
    // restores the settings' qualities. Takes effect at the next prepare().
    void useQuickQuality (bool quick);

    // A ceiling (dB) in place of the settings' one, for a search that lowers it (codec-safe renders);
    // empty restores the settings' ceiling. Takes effect at once.
    void useCeiling (std::optional<double> ceilingDb);
    double settingsCeilingDb() const;

    // Fails when the plug-in does not take this channel count.
    juce::Result prepare (double sampleRate, int numChannels, int blockSize, bool realtime);
    int getLatencySamples() const;

    // Fills `block` (already cleared) with up to numSamples input frames starting at `position`.
    using InputReader = std::function<bool (juce::AudioBuffer<float>& block, juce::int64 position, int numSamples)>;
    // Receives aligned output frames, which it may change in place (dither); false stops the render.
    using OutputWriter = std::function<bool (juce::AudioBuffer<float>& block, int start, int numSamples)>;
    using ProgressCallback = std::function<void (double fraction)>;
    // The ceiling (dB) for a block of input frames, set before the block is processed: the ceiling
    // moves as a host's automation moves it, gliding as the plug-in glides it.
    using CeilingSchedule = std::function<double (juce::int64 firstFrame, int numFrames)>;

    // While set, each render turns the plug-in's metering on and hands over its peak history (the
    // wave view's feed, in the plug-in's time: the latency ahead of the output) as it comes.
    using HistoryReader = std::function<void (const PeakHistoryEntry* entries, int count)>;
    void readPeakHistory (HistoryReader reader)   { historyReader = std::move (reader); }

    // The plug-in's own "Bypass" switch.
    bool isBypassed() const;

    juce::Result render (juce::int64 totalFrames, const InputReader& read, const OutputWriter& write,
                         const ProgressCallback& progress = {}, const CeilingSchedule& ceiling = {});

    // The settings in force as the command line names them (SettingNames): numbers, the options'
    // words for choices, and switches.
    juce::var describeSettings() const;

    juce::AudioProcessor& getProcessor()   { return *processor; }

private:
    juce::RangedAudioParameter* findParameter (const juce::String& parameterID) const;

    void setPlainValue (const char* parameterID, float value);

    std::unique_ptr<juce::AudioProcessor> processor;
    float settingsQuality = 0.0f, settingsRenderQuality = 0.0f, settingsCeiling = 0.0f;   // as applySettings left them (0..1)
    HistoryReader historyReader;
    int blockSize = 512;
    int numChannels = 2;
};
} // namespace krel
