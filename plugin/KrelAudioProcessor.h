#pragma once

#include "ChainHandover.h"
#include "dsp/DecibelScale.h"
#include "LiveParameters.h"
#include "MeteringFeed.h"
#include "dsp/PeakHistoryEntry.h"
#include "ProcessingCore.h"
#include "dsp/TruePeakGuard.h"
#include "state/KrelState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace krel
{
// The plug-in as hosts see it: identity, buses and parameters. The audio path is the processing
// core's, the chain hand-over's and the metering feed's; saved state, A/B and presets are the
// state object's, which getState() gives.
class KrelAudioProcessor : public juce::AudioProcessor,
                           private juce::AsyncUpdater
{
public:
    KrelAudioProcessor();
    ~KrelAudioProcessor() override;

    //==================================================================================
    const juce::String getName() const override                { return "Krel"; }
    bool acceptsMidi() const override                          { return false; }
    bool producesMidi() const override                         { return false; }
    bool supportsMPE() const override                          { return false; }
    bool isMidiEffect() const override                         { return false; }
    double getTailLengthSeconds() const override               { return 0.0; }
    bool supportsDoublePrecisionProcessing() const override    { return true; }
    bool isBusesLayoutSupported (const BusesLayout&) const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    bool hasEditor() const override                            { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override                              { return 1; }
    int getCurrentProgram() override                           { return 0; }
    void setCurrentProgram (int) override                      {}
    const juce::String getProgramName (int) override           { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override                           {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    // A host that bypasses the plug-in itself (LV2's enabled port): the same click-free fade.
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    void reset() override;

    // For an offline host that renders a whole file: the stream since the last prepareToPlay or
    // reset ends after this many input samples, and the output is cut there.
    void setStreamLength (juce::int64 inputSamples) noexcept  { core.setStreamLength (inputSamples); }

    //==================================================================================
    // The host's state.
    void getStateInformation (juce::MemoryBlock& destData) override     { state.getStateInformation (destData); }
    void setStateInformation (const void* data, int sizeInBytes) override { state.setStateInformation (data, sizeInBytes); }

    // Saved state, A/B, presets and undo steps: the editor, tools, tests and the fuzzers.
    KrelState& getState() noexcept                             { return state; }
    const KrelState& getState() const noexcept                 { return state; }

    //==================================================================================
    // Editor side.
    std::atomic<bool> meteringActive { false };
    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState apvts;

    // The oversampling index in force: the render quality while the host renders offline (tests).
    int effectiveQualityIndex() const noexcept                 { return parameters.quality (isNonRealtime()); }

    // Sets a parameter as one complete host gesture (begin, set, end): the editor's switches and
    // menus, and tests.
    void setParameterValue (const juce::String& parameterID, float value);

    // Feeds, filled only while meteringActive is true.
    std::atomic<float> inputPeakDb { DecibelScale::silenceDb };
    std::atomic<float> outputPeakDb { DecibelScale::silenceDb };
    std::atomic<bool> overCeiling { false };

    // The editor's wave view: copies up to maxEntries waiting history entries in order; returns how many.
    int readPeakHistory (PeakHistoryEntry* destination, int maxEntries) noexcept
    {
        return meteringFeed.readPeakHistory (destination, maxEntries);
    }
    static constexpr int peakHistorySize = MeteringFeed::historySize;

    //==================================================================================
    // For tests and tools.
    bool isPrepared() const noexcept                  { return core.isPrepared(); }
    int getLatencyTarget() const noexcept             { return core.getLatencyTarget(); }
    int getCurrentChainStages() const noexcept;
    bool getCurrentChainMinimumPhase() const noexcept;
    bool isChainSwapPending() const noexcept          { return handover.isSwapPending(); }
    int getCurrentChainGeneration() const noexcept    { return handover.currentGeneration(); }
    int getPrepareGeneration() const noexcept         { return handover.prepareGeneration(); }
    double getSwitchFade() const noexcept             { return core.getSwitchFade(); }
    const TruePeakGuard& getGuard() const noexcept    { return core.getGuard(); }

    // Runs the message-thread side of the chain hand-over now (normally run by a timer).
    void runPendingUpdate()                           { handleAsyncUpdate(); }

private:
    // The message-thread side of the chain hand-over, then the latency it leaves to the host.
    void handleAsyncUpdate() override;

    // After the tree, which they read; declared in the order they are built and needed.
    LiveParameters parameters { apvts };
    ChainHandover handover { [this] { handleAsyncUpdate(); } };
    MeteringFeed meteringFeed { inputPeakDb, outputPeakDb, overCeiling };
    ProcessingCore core { parameters, handover, meteringFeed, meteringActive };
    juce::CriticalSection latencyLock;   // setLatencySamples runs from prepareToPlay and the message thread

    // Last, so it goes first: a state install still running on the message thread finishes while
    // everything it touches exists.
    KrelState state { apvts, undoManager };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KrelAudioProcessor)
};
} // namespace krel
