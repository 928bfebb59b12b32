#pragma once

#include "dsp/ClipChain.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace krel
{
// Hands clip chains between threads. The audio thread asks for a chain (quality, phase), the
// message thread builds it, the audio thread runs it alongside the current one until it has
// settled, swaps it in at silence and hands the old one back for deletion. Ownership moves only by
// atomic exchange, so the audio thread never allocates, frees or waits.
class ChainHandover : private juce::Timer
{
public:
    // messageThreadWork runs on the message thread whenever the audio thread has asked for it.
    explicit ChainHandover (std::function<void()> messageThreadWork);
    ~ChainHandover() override;

    // Polls for the audio thread's requests: on Linux triggerAsyncUpdate posts a message, which
    // locks and may allocate, so the audio thread only raises a flag.
    void startPolling()                               { startTimer (10); }
    void stopPolling()                                { stopTimer(); }

    // Not while audio runs: drops every waiting chain, builds the current one, starts a generation.
    void prepare (double sampleRate, int maxBlockSize, int quality, bool minimumPhase);

    ClipChain& current() noexcept                     { return *currentChain; }
    const ClipChain* currentOrNull() const noexcept   { return currentChain.get(); }

    // Audio thread. Asks for the chain the settings want unless one waits. Returns the waiting chain
    // that matches them, for the caller to run on the input until it has settled; else nullptr.
    ClipChain* prepareSwap (int quality, bool minimumPhase) noexcept;

    // Audio thread: the waiting chain can be swapped in at the next silence.
    bool isSwapReady (const ClipChain& incoming) const noexcept
    {
        return incoming.hasSettled() && retiredChain.load() == nullptr;
    }

    // Audio thread, at silence: puts the ready chain in place (still checked against the settings),
    // as it is, settled, and hands the old one back.
    void swapIfReady (int quality, bool minimumPhase) noexcept;

    // Audio thread: has the message thread run its work at its next poll.
    void requestUpdate() noexcept                     { updateRequested.store (true); }

    // Message thread: deletes the chain handed back and builds the one asked for.
    void serviceRequests (bool prepared);

    bool isSwapPending() const noexcept               { return pendingChain.load() != nullptr; }
    int currentGeneration() const noexcept            { return currentChain != nullptr ? currentChain->generation : -1; }
    int prepareGeneration() const noexcept            { return generation.load(); }

private:
    void timerCallback() override;
    void deleteWaitingChains();

    std::function<void()> runMessageThreadWork;

    std::atomic<double> publishedSampleRate { 48000.0 };
    std::atomic<int> publishedBlockSize { 512 };
    std::atomic<int> generation { 0 };

    std::unique_ptr<ClipChain> currentChain;
    std::atomic<ClipChain*> pendingChain { nullptr };
    std::atomic<ClipChain*> retiredChain { nullptr };
    std::atomic<int> requestedConfig { -1 };
    std::atomic<bool> updateRequested { false };

    JUCE_DECLARE_NON_COPYABLE (ChainHandover)
};
} // namespace krel
