#pragma once

#include "ChainHandover.h"
#include "dsp/ClipSettings.h"
#include "LiveParameters.h"
#include "MeteringFeed.h"
#include "dsp/TruePeakGuard.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <limits>

namespace krel
{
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

    // A reset starts a new stream: nothing came before its first sample. The chain's response
    // before that sample (a linear-phase filter's pre-ringing) lies in the latency a host drops,
    // so the guard is given silence there and holds the ceiling for what is heard.
    void reset() noexcept;

    // The stream since the last reset ends after this many input samples (an offline render of a
    // file, which ends there): what the chain makes after them is cut from the output, so the
    // guard is given silence there too. Unknown (live playback) until called. Not while audio runs.
    void setStreamLength (juce::int64 inputSamples) noexcept;

    // In place, in chunks of at most the prepared block size; nothing before prepare(). The host's
    // own bypass (hostBypassed) fades to the dry signal as the "Bypass" parameter does.
    template <typename Sample>
    void process (juce::AudioBuffer<Sample>& buffer, bool nonRealtime, bool hostBypassed = false) noexcept;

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

    // Silences the chain's output outside the stream (see reset() and setStreamLength()).
    void silenceOutsideStream (double* const* channels, int numChannels, int numSamples) noexcept;

    // Runs a waiting chain on this chunk's input; true when a fade out for a swap or for DELTA is due.
    bool chainCheck (const double* const* input, int numChannels, int numSamples) noexcept;
    // The waiting chain runs on a copy of the input while the current one plays, so that it has
    // settled (its start-up ringing has died away) by the time it is heard.
    void runAlongside (ClipChain& incoming, const double* const* input, int numChannels, int numSamples) noexcept;
    void swapInPendingChain() noexcept;
    ClipSettings clipSettingsFor (const ClipChain* chain, bool delta) const noexcept;
    ClipSettings currentClipSettings() const noexcept { return clipSettingsFor (handover.currentOrNull(), deltaState); }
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
    bool hostBypass = false;           // the host's bypass, for the block in progress
    std::atomic<int> latencyTarget { 0 };

    juce::AudioBuffer<double> workBuffer;
    juce::AudioBuffer<double> incomingInput;   // the input copy the waiting chain runs on
    const ClipChain* settlingChain = nullptr;  // the waiting chain that ran on the previous chunk
    juce::AudioBuffer<double> dryRing;
    int dryWrite = 0, dryLength = 1;

    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> gainSmoother;
    // The gain parameter as last converted: it is read every block and changes rarely.
    float gainDbInForce = 0.0f;
    double linearGainInForce = 1.0;
    double bypassMix = 0.0, bypassStep = 0.002;
    double switchFade = 1.0;
    int switchHold = 0;          // samples kept silent after a swap while the new chain and guard fill
    bool deltaState = false;

    // Chain outputs since the last reset, and the stretch of them that belongs to the stream.
    juce::int64 samplesSinceReset = 0;
    juce::int64 streamFirst = 0, streamEnd = std::numeric_limits<juce::int64>::max();

    TruePeakGuard guard;

    JUCE_DECLARE_NON_COPYABLE (ProcessingCore)
};
} // namespace krel
