#pragma once

#include "ClipChain.h"
#include "Parameters.h"
#include "PeakHistoryEntry.h"
#include "Bs1770TruePeakDetector.h"
#include "TruePeakGuard.h"
#include "state/MessageThreadStateRestore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// The plug-in's root object: identity, buses, parameters, the processing chain, the chain hand-over
// between threads, the editor's feeds, and (defined in state/) saved state, A/B and presets.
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
    void reset() override;

    //==================================================================================
    // Saved state, A/B, presets: defined in state/.
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    juce::String getPresetName() const;
    static juce::ValueTree migrateState (juce::ValueTree tree);
    juce::ValueTree sanitiseState (juce::ValueTree tree) const;

    void selectSlot (int slot);
    int getCurrentSlot() const;
    bool isSlotStored (int slot) const;

    void resetParametersToDefaults();
    void applyInitPreset();
    void applyFactoryPreset (int index);

    bool loadPresetFile (const juce::File& file);
    bool savePresetFile (const juce::File& file);

    //==================================================================================
    // Editor side.
    std::atomic<bool> meteringActive { false };
    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState apvts;

    // Records pending parameter changes for undo in the transaction that is open now.
    void flushParameterChangesForUndo();

    // The oversampling index in force: the render quality while the host renders offline.
    int effectiveQualityIndex() const noexcept;

    // Sets a parameter as one complete host gesture (begin, set, end).
    void setParameterValue (const juce::String& parameterID, float value);

    // Feeds, filled only while meteringActive is true.
    std::atomic<float> inputPeakDb { -100.0f };
    std::atomic<float> outputPeakDb { -100.0f };
    std::atomic<bool> overCeiling { false };

    // Copies up to maxEntries waiting history entries in order; returns how many.
    int readPeakHistory (PeakHistoryEntry* destination, int maxEntries) noexcept;
    static constexpr int peakHistorySize = 4096;

    //==================================================================================
    // For tests and tools.
    bool isPrepared() const noexcept                  { return prepared.load(); }
    int getLatencyTarget() const noexcept             { return latencyTarget.load(); }
    int getCurrentChainStages() const noexcept;
    bool getCurrentChainMinimumPhase() const noexcept;
    bool isChainSwapPending() const noexcept          { return pendingChain.load() != nullptr; }
    int getCurrentChainGeneration() const noexcept    { return currentChain != nullptr ? currentChain->generation : -1; }
    int getPrepareGeneration() const noexcept         { return prepareGeneration.load(); }
    double getSwitchFade() const noexcept             { return switchFade; }
    const TruePeakGuard& getGuard() const noexcept    { return guard; }

    // Runs the message-thread side of the chain hand-over now (normally run by a timer).
    void runPendingUpdate()                           { handleAsyncUpdate(); }

private:
    void handleAsyncUpdate() override;

    template <typename Sample>
    void processBlockOf (juce::AudioBuffer<Sample>& buffer);
    void processChunk (double* const* channels, int numChannels, int numSamples) noexcept;
    template <int numChannels, bool metering>
    void processSteady (double* const* channels, int numSamples, int dryRead) noexcept;
    void processMoving (double* const* channels, int numChannels, int numSamples, int dryRead, bool switching,
                        bool bypassOn, bool metering) noexcept;

    bool chainCheck() noexcept;
    void swapInPendingChain() noexcept;
    void requestUpdate() noexcept;
    ClipSettings currentClipSettings() const noexcept;
    int computeLatency() const noexcept;
    void deleteChainSlots();

    // Reads the chunk's meter feed: true peaks, the history, the over flag.
    void meterChunk (int numChannels, int numSamples) noexcept;
    void meterChunkEnd() noexcept;

    //==================================================================================
    // A/B slots (state/): guarded by slotLock, never taken on the audio thread.
    juce::ValueTree abSlots[2];
    int currentSlot = 0;
    juce::CriticalSection slotLock;

    // Engine state.
    std::atomic<bool> prepared { false };
    double sampleRate = 48000.0;
    int maxBlockSize = 0;
    int channelCount = 2;
    std::atomic<double> publishedSampleRate { 48000.0 };
    std::atomic<int> publishedBlockSize { 512 };
    std::atomic<int> prepareGeneration { 0 };
    std::atomic<int> latencyTarget { 0 };
    juce::CriticalSection latencyLock;   // setLatencySamples runs from prepareToPlay and the message thread

    juce::AudioBuffer<double> workBuffer;
    juce::AudioBuffer<double> dryRing;
    int dryWrite = 0, dryLength = 1;

    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> gainSmoother;
    double bypassMix = 0.0, bypassStep = 0.002;
    double switchFade = 1.0;
    int switchHold = 0;          // samples kept silent after a swap while the new chain and guard fill
    bool deltaState = false;

    std::unique_ptr<ClipChain> currentChain;
    std::atomic<ClipChain*> pendingChain { nullptr };
    std::atomic<ClipChain*> retiredChain { nullptr };
    std::atomic<int> requestedConfig { -1 };
    std::atomic<bool> updateRequested { false };

    TruePeakGuard guard;

    // Metering: what the meters read in the current chunk (input left, right, output left, right).
    juce::AudioBuffer<float> meterFeed;
    Bs1770TruePeakDetector inputDetectors[2], outputDetectors[2];
    float chunkInputPeak = 0.0f, chunkOutputPeak = 0.0f;
    PeakHistoryEntry accumulator;
    int samplesPerEntry = 120, historyCounter = 0;
    juce::AbstractFifo peakHistory { peakHistorySize };
    alignas (32) PeakHistoryEntry peakHistoryData[peakHistorySize];

    // Runs the message-thread side of the hand-over when the audio thread raised updateRequested:
    // on Linux triggerAsyncUpdate posts a message, which locks and may allocate.
    struct UpdatePoller : juce::Timer
    {
        explicit UpdatePoller (KrelAudioProcessor& p) : owner (p) {}
        void timerCallback() override;
        KrelAudioProcessor& owner;
    };
    UpdatePoller updatePoller { *this };

    // Raw parameter values, fetched once after everything else exists.
    std::atomic<float>* techo = nullptr;
    std::atomic<float>* modo = nullptr;
    std::atomic<float>* suavidad = nullptr;
    std::atomic<float>* ganancia = nullptr;
    std::atomic<float>* calidad = nullptr;
    std::atomic<float>* calidadRender = nullptr;
    std::atomic<float>* fase = nullptr;
    std::atomic<float>* delta = nullptr;
    std::atomic<float>* bypass = nullptr;

    //==================================================================================
    // State helpers (defined in state/)
    // Hosts may restore the state from any thread, but the undo history belongs to the message
    // thread, where the editor reads it: from elsewhere its clearing is posted there.
    struct UndoHistoryClearer : private juce::AsyncUpdater
    {
        explicit UndoHistoryClearer (juce::UndoManager& um) : undo (um) {}
        ~UndoHistoryClearer() override { cancelPendingUpdate(); }
        void clearOnMessageThread();
        void handleAsyncUpdate() override;
        juce::UndoManager& undo;
    };
    UndoHistoryClearer undoHistoryClearer { undoManager };

    // Puts a restored state in place: the parameter tree, empty A/B slots, no undo history.
    // Runs on the message thread whenever one exists.
    void installRestoredState (const juce::ValueTree& tree);
    MessageThreadStateRestore stateRestore { apvts, [this] (const juce::ValueTree& tree) { installRestoredState (tree); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KrelAudioProcessor)
};
