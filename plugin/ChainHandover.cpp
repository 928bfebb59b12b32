/*
 * Builds clip chains away from the audio path and hands them over without blocking. prepare bumps
 * a generation and builds the current chain directly. prepareSwap records the wanted quality and
 * phase as one integer and asks for an update, and serviceRequests builds a matching chain into
 * the pending slot. swapIfReady then makes it current once it matches, is of the current
 * generation and isSwapReady accepts it. Replaced or stale chains wait in the retired slot until
 * serviceRequests deletes them.
 */
#include "ChainHandover.h"

#include <utility>

namespace krel
{
ChainHandover::ChainHandover (std::function<void()> messageThreadWork)
    : runMessageThreadWork (std::move (messageThreadWork))
{
}

ChainHandover::~ChainHandover()
{
    stopTimer();
    deleteWaitingChains();
}

void ChainHandover::deleteWaitingChains()
{
    delete pendingChain.exchange (nullptr);
    delete retiredChain.exchange (nullptr);
}

void ChainHandover::prepare (double sampleRate, int maxBlockSize, int quality, bool minimumPhase)
{
    publishedSampleRate.store (sampleRate);
    publishedBlockSize.store (maxBlockSize);
    // A new generation marks chains built for the earlier rate or block size as stale, so neither
    // prepareSwap nor swapIfReady uses them.
    generation.fetch_add (1);

    deleteWaitingChains();
    requestedConfig.store (-1);
    auto chain = buildClipChain (quality, minimumPhase, sampleRate, maxBlockSize);
    chain->generation = generation.load();
    currentChain = std::move (chain);
}

ClipChain* ChainHandover::prepareSwap (int q, bool mp) noexcept
{
    if (currentChain->matches (q, mp))
        return nullptr;

    auto* pending = pendingChain.load();
    const bool pendingReady = pending != nullptr && pending->matches (q, mp)
                              && pending->generation == generation.load();

    if (! pendingReady)
    {
        // Only one retired chain fits; while that slot is taken, the stale pending chain stays put
        // and no new request is made.
        if (pending != nullptr && retiredChain.load() == nullptr)
        {
            // A chain for an older request or preparation: hand it back for deletion.
            retiredChain.store (pendingChain.exchange (nullptr));
            requestUpdate();
            pending = nullptr;
        }

        if (pending == nullptr)
        {
            // Encoded as q * 2 plus 1 for minimum phase (q = 3 with mp gives 7), decoded in
            // serviceRequests by / 2 and & 1; -1 means no request.
            const int wanted = q * 2 + (mp ? 1 : 0);
            if (requestedConfig.load() != wanted)
            {
                requestedConfig.store (wanted);
                requestUpdate();
            }
        }
    }

    return pendingReady ? pending : nullptr;
}

void ChainHandover::swapIfReady (int q, bool mp) noexcept
{
    auto* pending = pendingChain.load();

    if (pending != nullptr && pending->matches (q, mp) && pending->generation == generation.load()
        && isSwapReady (*pending))
    {
        retiredChain.store (currentChain.release());
        currentChain.reset (pendingChain.exchange (nullptr));
    }
}

void ChainHandover::timerCallback()
{
    if (updateRequested.exchange (false))
        runMessageThreadWork();
}

void ChainHandover::serviceRequests (bool prepared)
{
    delete retiredChain.exchange (nullptr);

    int wanted = requestedConfig.load();
    if (prepared && wanted >= 0 && pendingChain.load() == nullptr)
    {
        const int built = generation.load();
        auto chain = buildClipChain (wanted / 2, (wanted & 1) != 0, publishedSampleRate.load(), publishedBlockSize.load());
        chain->generation = built;

        // A request that changed meanwhile stays in place for the next round.
        requestedConfig.compare_exchange_strong (wanted, -1);

        ClipChain* expected = nullptr;
        // Published only if no prepare ran during the build and the slot is still empty; otherwise
        // the chain is destroyed when it leaves scope.
        if (generation.load() == built && pendingChain.compare_exchange_strong (expected, chain.get()))
            chain.release();
    }
}
} // namespace krel
