/*
 * Runs the audio path. Each host block is cut into chunks of at most maxBlockSize, sanitised and
 * stored in a dry ring. The chunk then goes through the current clip chain and the true-peak
 * guard, and is mixed with gain, bypass and switch fades. The dry ring is read back by the total
 * latency, so the dry, delta and metered input line up with the wet signal. A chain requested
 * through the handover runs alongside on a copy of the input until it settles; the output then
 * fades out, the chain is swapped in at silence, and the output fades back in once the new latency
 * has passed.
 */
#include "ProcessingCore.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace krel
{
using namespace juce;

ProcessingCore::ProcessingCore (const LiveParameters& parameters, ChainHandover& chainHandover, MeteringFeed& meteringFeed,
                                const std::atomic<bool>& metering)
    : params (parameters), handover (chainHandover), feed (meteringFeed), meteringActive (metering)
{
}

int ProcessingCore::computeLatency() const noexcept
{
    const auto* chain = handover.currentOrNull();
    // Total latency is the guard's lookahead plus the chain's latency plus the guard detector's
    // delay. With no chain, only the guard parts count.
    return guard.maxLookahead() + (chain != nullptr ? chain->latency : 0) + guard.guardDetectorDelay();
}

ClipSettings ProcessingCore::clipSettingsFor (const ClipChain* chain, bool delta) const noexcept
{
    ClipSettings s;
    s.ceilingDb = (double) params.ceilingDb();
    s.softness = params.softness();
    s.mode = params.mode();
    // Chains with one stage or none are marked as low-oversampling for the clipper.
    s.lowOversampling = chain != nullptr && chain->stages <= 1;
    s.delta = delta;
    return s;
}

//==============================================================================
void ProcessingCore::prepare (double newSampleRate, int maximumExpectedSamplesPerBlock, int numChannels, bool isNonRealtime)
{
    // Non-finite or non-positive rates fall back to 48000, so the fade steps and smoother times
    // below stay finite.
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate > 0.0) ? newSampleRate : 48000.0;
    maxBlockSize = std::max (1, maximumExpectedSamplesPerBlock);
    // Only one or two channels are processed; any other channels in the host buffer are left as
    // they came.
    channelCount = jlimit (1, 2, numChannels);
    nonRealtime = isNonRealtime;

    guard.prepare (sampleRate);
    feed.prepare (sampleRate, maxBlockSize);

    if (workBuffer.getNumSamples() != maxBlockSize || workBuffer.getNumChannels() != 2)
        workBuffer.setSize (2, maxBlockSize);
    if (incomingInput.getNumSamples() != maxBlockSize || incomingInput.getNumChannels() != 2)
        incomingInput.setSize (2, maxBlockSize);

    // Room for one chunk plus the total latency of any chain up to 16384 samples.
    const int detectorReserve = 16384 + guard.guardDetectorDelay() + 8;
    // The ring must hold a chunk plus the longest delay read back from it, or the read index would
    // overtake the writes.
    dryLength = maxBlockSize + guard.maxLookahead() + detectorReserve;
    dryRing.setSize (2, dryLength);
    dryWrite = 0;

    // The bypass crossfade advances by this step per sample and takes 10 ms, which is 480 samples
    // at 48000 Hz.
    bypassStep = 1.0 / (sampleRate * 0.01);
    gainSmoother.reset (sampleRate, 0.02);

    // The handover builds the first chain here, so handover.current() is valid before reset() uses
    // it.
    handover.prepare (sampleRate, maxBlockSize, params.quality (nonRealtime), params.minimumPhase());
    deltaState = params.deltaOn();

    // Set before reset(), which returns early while prepared is false.
    prepared.store (true);
    reset();

    latencyTarget.store (computeLatency());
}

void ProcessingCore::reset() noexcept
{
    if (! prepared.load())
        return;

    auto& chain = handover.current();
    chain.reset();
    // A waiting chain settles afresh on the new stream.
    settlingChain = nullptr;

    deltaState = params.deltaOn();
    chain.clipper.configure (currentClipSettings());

    // Cleared and then given the ceiling, so the guard keeps no lookahead from the previous
    // stream.
    guard.reset();
    guard.configure ((double) params.ceilingDb());

    feed.reset();

    dryRing.clear();
    dryWrite = 0;

    gainDbInForce = params.gainDb();
    linearGainInForce = params.linearGain();
    gainSmoother.setCurrentAndTargetValue (linearGainInForce);
    // A stream starts either fully bypassed or fully wet, with no fade in progress.
    bypassMix = params.bypassOn() || hostBypass ? 1.0 : 0.0;
    switchFade = 1.0;
    switchHold = 0;

    // The chain's answer to the stream's first sample comes `latency` samples later; what comes
    // before it is its filters' early response (pre-ringing), which the host drops with the latency.
    samplesSinceReset = 0;
    streamFirst = chain.latency;
    streamEnd = std::numeric_limits<int64>::max();
    guard.setStreamBounds (streamFirst, streamEnd);
}

void ProcessingCore::setStreamLength (int64 inputSamples) noexcept
{
    // Bounds are in output samples, so the end is shifted by the chain latency. With a latency of
    // 100 and 1000 input samples, output samples 100..1099 are kept.
    streamEnd = streamFirst + std::max<int64> (0, inputSamples);
    guard.setStreamBounds (streamFirst, streamEnd);
}

void ProcessingCore::silenceOutsideStream (double* const* channels, int ch, int s) noexcept
{
    // Tracks the output position since reset. A chunk lying wholly inside [streamFirst, streamEnd)
    // is left untouched.
    const int64 first = samplesSinceReset;
    samplesSinceReset += s;

    if (first >= streamFirst && samplesSinceReset <= streamEnd)
        return;

    // before counts the samples ahead of streamFirst; inside is where the kept range ends, never
    // below before. With first 0, s 512 and streamFirst 100, samples 0..99 are zeroed.
    const int before = (int) jlimit<int64> (0, s, streamFirst - first);
    const int inside = (int) jlimit<int64> (before, s, streamEnd - first);

    for (int k = 0; k < ch; ++k)
    {
        std::fill (channels[k], channels[k] + before, 0.0);
        std::fill (channels[k] + inside, channels[k] + s, 0.0);
    }
}

//==============================================================================
template <typename Sample>
void ProcessingCore::process (AudioBuffer<Sample>& buffer, bool isNonRealtime, bool hostBypassed) noexcept
{
    ScopedNoDenormals noDenormals;

    // At most two channels, and no more than prepare() set up.
    const int n = std::min ({ channelCount, buffer.getNumChannels(), 2 });
    const int total = buffer.getNumSamples();

    if (! prepared.load() || n <= 0 || total <= 0)
        return;

    nonRealtime = isNonRealtime;
    hostBypass = hostBypassed;

    for (int start = 0; start < total; start += maxBlockSize)
    {
        const int length = std::min (maxBlockSize, total - start);

        // Double buffers are processed in place. Float buffers are converted through the double
        // work buffer, which prepare() sized to maxBlockSize.
        if constexpr (std::is_same_v<Sample, double>)
        {
            // In mono the second pointer stays null; the mono paths read only channel 0.
            double* chunk[2] { buffer.getWritePointer (0, start), n > 1 ? buffer.getWritePointer (1, start) : nullptr };
            processChunk (chunk, n, length);
        }
        else
        {
            double* chunk[2] { workBuffer.getWritePointer (0), workBuffer.getWritePointer (1) };

            for (int k = 0; k < n; ++k)
            {
                const float* in = buffer.getReadPointer (k, start);
                std::transform (in, in + length, chunk[k], [] (float v) { return (double) v; });
            }

            processChunk (chunk, n, length);

            for (int k = 0; k < n; ++k)
            {
                float* out = buffer.getWritePointer (k, start);
                std::transform (chunk[k], chunk[k] + length, out, [] (double v) { return (float) v; });
            }
        }
    }
}

template void ProcessingCore::process (AudioBuffer<float>&, bool, bool) noexcept;
template void ProcessingCore::process (AudioBuffer<double>&, bool, bool) noexcept;

void ProcessingCore::processChunk (double* const* channels, int ch, int s) noexcept
{
    if (s <= 0 || ch <= 0)
        return;

    // Non-finite input becomes silence (NaN fails the comparison too).
    for (int k = 0; k < ch; ++k)
        for (int i = 0; i < s; ++i)
        {
            const double v = channels[k][i];
            // abs(NaN) fails the comparison and infinity exceeds max, so both become 0, while
            // finite values pass through.
            channels[k][i] = std::abs (v) <= std::numeric_limits<double>::max() ? v : 0.0;
        }

    // Keep the sanitised input for the aligned dry signal.
    const int w0 = dryWrite;
    for (int k = 0; k < ch; ++k)
    {
        double* ring = dryRing.getWritePointer (k);
        // Split copy at the ring's end: the first part runs up to the end, the rest wraps to index
        // 0.
        const int first = std::min (s, dryLength - w0);
        std::copy (channels[k], channels[k] + first, ring + w0);
        std::copy (channels[k] + first, channels[k] + s, ring);
    }
    dryWrite = (w0 + s) % dryLength;

    // Runs before the current chain, so a waiting chain sees the same sanitised input.
    const bool switching = chainCheck (channels, ch, s);

    auto& chain = handover.current();
    // Reconfigured every chunk, so parameter changes take effect at chunk granularity.
    chain.clipper.configure (currentClipSettings());
    chain.process (channels, ch, s);
    silenceOutsideStream (channels, ch, s);

    const double ceilingDb = (double) params.ceilingDb();
    guard.configure (ceilingDb);

    // The dB-to-linear conversion reruns only when the gain parameter has changed.
    if (const float gainDb = params.gainDb(); gainDb != gainDbInForce)
    {
        gainDbInForce = gainDb;
        linearGainInForce = ParamRead::linearGain (gainDb);
    }
    gainSmoother.setTargetValue (linearGainInForce);
    const bool bypassOn = params.bypassOn() || hostBypass;

    // The read index trails the chunk's write start by the total latency, wrapped into the ring.
    // With w0 10, latency 300 and dryLength 20000, r is 19710.
    int r = (w0 - computeLatency()) % dryLength;
    if (r < 0)
        r += dryLength;

    const bool metering = meteringActive.load();

    // Nothing glides or fades in this chunk: the common case, with the per-sample work cut down.
    const bool steady = ! switching && switchFade >= 1.0 && ! gainSmoother.isSmoothing()
                        && bypassMix == (bypassOn ? 1.0 : 0.0);

    if (steady)
    {
        // Channel count and metering become template arguments, so the steady loop carries no
        // runtime branches for them.
        if (ch > 1)
            metering ? processSteady<2, true> (channels, s, r) : processSteady<2, false> (channels, s, r);
        else
            metering ? processSteady<1, true> (channels, s, r) : processSteady<1, false> (channels, s, r);
    }
    else
    {
        processMoving (channels, ch, s, r, switching, bypassOn, metering);
    }

    if (metering)
        feed.analyse (ch, s, deltaState, params.ceilingDb());
}

template <int numChannels, bool metering>
void ProcessingCore::processSteady (double* const* channels, int s, int r) noexcept
{
    // The same arithmetic as processMoving with the gain settled, no fade and the bypass mix at 0 or 1.
    const bool bypassed = bypassMix >= 1.0;
    const bool deltaOn = deltaState;
    const double g = gainSmoother.getTargetValue();
    const double* dryChannels[2] { dryRing.getReadPointer (0), dryRing.getReadPointer (1) };
    float* meterIn[2] { feed.inputChannel (0), feed.inputChannel (1) };
    float* meterOut[2] { feed.outputChannel (0), feed.outputChannel (1) };

    // A mono block goes through the guard as both of its channels.
    guard.process (channels[0], channels[numChannels > 1 ? 1 : 0], s, deltaOn);

    for (int i = 0; i < s; ++i)
    {
        const double wet[2] { channels[0][i], numChannels > 1 ? channels[1][i] : channels[0][i] };

        for (int k = 0; k < numChannels; ++k)
        {
            const double dry = dryChannels[k][r];
            // Delta output skips the gain, matching processMoving.
            channels[k][i] = bypassed ? dry : (deltaOn ? wet[k] : wet[k] * g);

            if constexpr (metering)
            {
                meterIn[k][i] = (float) dry;
                meterOut[k][i] = (float) (deltaOn ? dry - wet[k] : wet[k]);
            }
        }

        if (++r == dryLength)
            r = 0;
    }
}

void ProcessingCore::processMoving (double* const* channels, int ch, int s, int r, bool switching,
                                    bool bypassOn, bool metering) noexcept
{
    // The switch fade lasts 5 ms. At 48000 Hz the step is 1/240, so a full fade-out takes about
    // 240 samples.
    const double fadeStep = 1.0 / (sampleRate * 0.005);
    bool swapped = false;

    const double* dryChannels[2] { dryRing.getReadPointer (0), dryRing.getReadPointer (1) };
    float* meterIn[2] { feed.inputChannel (0), feed.inputChannel (1) };
    float* meterOut[2] { feed.outputChannel (0), feed.outputChannel (1) };

    // The guard takes the samples up to the chain swap (it is reset there), so its block is run first.
    int guarded = s;
    // Replays the fade to find the sample where it reaches zero, and the guard runs only up to and
    // including that sample. With switchFade at 1, a step of 1/240 and a longer chunk, guarded
    // comes out near 240.
    if (switching)
    {
        double fade = switchFade;
        for (int i = 0; i < s && guarded == s; ++i)
            if ((fade -= fadeStep) <= 0.0)
                guarded = i + 1;
    }
    guard.process (channels[0], channels[ch > 1 ? 1 : 0], guarded, deltaState);

    for (int i = 0; i < s; ++i)
    {
        // In mono the second entries are 0 and never used.
        const double dry[2] { dryChannels[0][r], ch > 1 ? dryChannels[1][r] : 0.0 };
        const double wet[2] { channels[0][i], ch > 1 ? channels[1][i] : 0.0 };

        const double g = gainSmoother.getNextValue();
        // The bypass mix moves toward its target by bypassStep each sample, clamped to 0..1.
        bypassMix = bypassOn ? std::min (bypassMix + bypassStep, 1.0) : std::max (bypassMix - bypassStep, 0.0);

        for (int k = 0; k < ch; ++k)
        {
            double x = wet[k];
            if (! deltaState)
                x *= g;
            if (bypassMix >= 1.0)
                x = dry[k];
            else if (bypassMix > 0.0)
                x += (dry[k] - x) * bypassMix;
            // The switch fade scales the final mix, bypassed dry signal included.
            if (switchFade < 1.0)
                x *= switchFade;
            channels[k][i] = x;

            if (metering)
            {
                meterIn[k][i] = (float) dry[k];
                meterOut[k][i] = (float) (deltaState ? dry[k] - wet[k] : wet[k]);
            }
        }

        // Fades out until zero, then swaps exactly once in this chunk. The remaining samples stay
        // at zero, and switchHold starts counting down from the next chunk.
        if (switching && ! swapped)
        {
            switchFade -= fadeStep;
            if (switchFade <= 0.0)
            {
                switchFade = 0.0;
                swapInPendingChain();
                swapped = true;
            }
        }
        else if (switchFade < 1.0 && ! swapped)
        {
            // After a swap the guard's delay line and the new chain's filters start empty: stay
            // silent until real signal comes through them, then fade in.
            if (switchHold > 0)
                --switchHold;
            else
                switchFade = std::min (switchFade + fadeStep, 1.0);
        }

        if (++r == dryLength)
            r = 0;
    }
}

//==============================================================================
bool ProcessingCore::chainCheck (const double* const* input, int ch, int s) noexcept
{
    const int q = params.quality (nonRealtime);
    const bool mp = params.minimumPhase();
    const bool deltaChanged = params.deltaOn() != deltaState;

    // prepareSwap also asks the message thread for the chain the settings want. A non-null result
    // is a waiting chain that matches them.
    auto* incoming = handover.prepareSwap (q, mp);
    if (incoming != nullptr)
    {
        // A chain that missed input since it last ran (or ran on an earlier stream) starts again cold.
        if (incoming != settlingChain)
            incoming->reset();
        runAlongside (*incoming, input, ch, s);
    }
    // Remembered so the next chunk can tell whether the chain ran without a gap.
    settlingChain = incoming;

    // Fade out for a settled chain that will really be swapped in, or for delta mode changing.
    const bool swapReady = incoming != nullptr && handover.isSwapReady (*incoming);
    // A delta change alone also starts the fade-out; deltaState takes the new value only in
    // swapInPendingChain.
    return swapReady || deltaChanged;
}

void ProcessingCore::runAlongside (ClipChain& incoming, const double* const* input, int ch, int s) noexcept
{
    // Runs on a copy, so the current chain's input stays untouched. incomingInput holds
    // maxBlockSize samples, the largest chunk.
    double* copy[2] { incomingInput.getWritePointer (0), incomingInput.getWritePointer (1) };
    for (int k = 0; k < ch; ++k)
        std::copy (input[k], input[k] + s, copy[k]);

    // DELTA as it will be once the chain is in.
    incoming.clipper.configure (clipSettingsFor (&incoming, params.deltaOn()));
    incoming.process (copy, ch, s);
}

void ProcessingCore::swapInPendingChain() noexcept
{
    // swapIfReady checks the waiting chain against the settings again, so a setting changed during
    // the fade-out keeps the old chain.
    handover.swapIfReady (params.quality (nonRealtime), params.minimumPhase());

    deltaState = params.deltaOn();
    guard.reset();
    guard.configure ((double) params.ceilingDb());
    latencyTarget.store (computeLatency());
    // Output stays at zero for the new total latency, until signal through the emptied guard and
    // chain arrives.
    switchHold = computeLatency();
    // The message thread then deletes the retired chain, and handleAsyncUpdate passes the new
    // latency to the host.
    handover.requestUpdate();
}
} // namespace krel
