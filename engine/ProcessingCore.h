#pragma once

#include "ChainHandover.h"
#include "ClipSettings.h"
#include "LiveParameters.h"
#include "MeteringFeed.h"
#include "TruePeakGuard.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// The audio path: clip chain, true-peak guard, output gain, bypass against the latency-aligned dry
// signal, and the fade out and back in around a chain swap. Reads the parameters afresh each chunk
// and feeds the meters while metering is on. Audio thread, except the getters.
class ProcessingCore
{
public:
    ProcessingCore (const LiveParameters& parameters, ChainHandover& handover, MeteringFeed& feed,
                    const std::atomic<bool>& meteringActive);

    // Not while audio runs. Builds the chain the parameters ask for and resets.
    void prepare (double sampleRate, int maxBlockSize, int numChannels, bool nonRealtime);
    void reset() noexcept;

    // In place, in chunks of at most the prepared block size; nothing before prepare().
    template <typename Sample>
    void process (juce::AudioBuffer<Sample>& buffer, bool nonRealtime) noexcept;

    bool isPrepared() const noexcept                 { return prepared.load(); }
    int getLatencyTarget() const noexcept            { return latencyTarget.load(); }
    double getSwitchFade() const noexcept            { return switchFade; }
    const TruePeakGuard& getGuard() const noexcept   { return guard; }

private:
    void processChunk (double* const* channels, int numChannels, int numSamples) noexcept;
    template <int numChannels, bool metering>
    void processSteady (double* const* channels, int numSamples, int dryRead) noexcept;
    void processMoving (double* const* channels, int numChannels, int numSamples, int dryRead, bool switching,
                        bool bypassOn, bool metering) noexcept;

    bool chainCheck() noexcept;
    void swapInPendingChain() noexcept;
    ClipSettings currentClipSettings() const noexcept;
    int computeLatency() const noexcept;

    const LiveParameters& params;
    ChainHandover& handover;
    MeteringFeed& feed;
    const std::atomic<bool>& meteringActive;

    std::atomic<bool> prepared { false };
    double sampleRate = 48000.0;
    int maxBlockSize = 0;
    int channelCount = 2;
    bool nonRealtime = false;          // the host's render mode for the block in progress
    std::atomic<int> latencyTarget { 0 };

    juce::AudioBuffer<double> workBuffer;
    juce::AudioBuffer<double> dryRing;
    int dryWrite = 0, dryLength = 1;

    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> gainSmoother;
    double bypassMix = 0.0, bypassStep = 0.002;
    double switchFade = 1.0;
    int switchHold = 0;          // samples kept silent after a swap while the new chain and guard fill
    bool deltaState = false;

    TruePeakGuard guard;

    JUCE_DECLARE_NON_COPYABLE (ProcessingCore)
};
