/*
 * Runs the clipper plug-in. Blocks of float or double are cut into chunks of at most the prepared
 * size. Each chunk is sanitised, copied into a dry ring, clipped by the current ClipChain, and
 * passed through the true-peak guard. Output gain, a bypass crossfade to the latency-aligned dry
 * signal, DELTA and a switch fade are applied before metering. Chain changes go through three
 * atomic slots: the audio thread records a request in requestedConfig, the message thread's 10 ms
 * poller builds the chain into pendingChain, and the audio thread fades out, swaps at silence and
 * leaves the old chain in retiredChain for the poller to delete. prepareGeneration marks chains
 * built for an older rate or block size as unusable.
 */
#include "KrelAudioProcessor.h"

#include "editor/KrelAudioProcessorEditor.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace juce;

namespace
{
    // Floor for the meters: 0.5 reads -6.02 dB, while 1e-6 would read -120 and is clamped to -100.
    constexpr float silenceDb = -100.0f;

    float levelDb (float linearPeak) noexcept
    {
        return linearPeak > 0.0f ? std::max (20.0f * std::log10 (linearPeak), silenceDb) : silenceDb;
    }

    void raiseAtomicMaximum (std::atomic<float>& target, float value) noexcept
    {
        auto current = target.load();
        // On failure compare_exchange_weak reloads current, so the loop ends as soon as the stored
        // value is at least value; concurrent raises therefore keep the largest.
        while (value > current && ! target.compare_exchange_weak (current, value)) {}
    }
}

//==============================================================================
KrelAudioProcessor::KrelAudioProcessor()
    : AudioProcessor (BusesProperties().withInput ("Input", AudioChannelSet::stereo(), true)
                                       .withOutput ("Output", AudioChannelSet::stereo(), true)),
      apvts (*this, &undoManager, "KREL", createParameterLayout())
{
    // Raw atomic pointers let the audio thread read parameters without locks.
    techo = apvts.getRawParameterValue (ParamIDs::techo);
    modo = apvts.getRawParameterValue (ParamIDs::modo);
    suavidad = apvts.getRawParameterValue (ParamIDs::suavidad);
    ganancia = apvts.getRawParameterValue (ParamIDs::ganancia);
    calidad = apvts.getRawParameterValue (ParamIDs::calidad);
    calidadRender = apvts.getRawParameterValue (ParamIDs::calidadRender);
    fase = apvts.getRawParameterValue (ParamIDs::fase);
    delta = apvts.getRawParameterValue (ParamIDs::delta);
    bypass = apvts.getRawParameterValue (ParamIDs::bypass);

    // requestUpdate only sets a flag; this timer checks the flag every 10 ms and runs
    // handleAsyncUpdate on the message thread.
    updatePoller.startTimer (10);
}

KrelAudioProcessor::~KrelAudioProcessor()
{
    // The timer stops first so no callback can build or install a chain while the slots are
    // deleted.
    updatePoller.stopTimer();
    cancelPendingUpdate();
    deleteChainSlots();
}

void KrelAudioProcessor::deleteChainSlots()
{
    // Only the hand-over slots are deleted here; currentChain is a unique_ptr and frees itself.
    delete pendingChain.exchange (nullptr);
    delete retiredChain.exchange (nullptr);
}

// Input and output must match and be mono or stereo.
bool KrelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    if (in != out)
        return false;

    return out == AudioChannelSet::mono() || out == AudioChannelSet::stereo();
}

AudioProcessorParameter* KrelAudioProcessor::getBypassParameter() const
{
    return apvts.getParameter (ParamIDs::bypass);
}

int KrelAudioProcessor::effectiveQualityIndex() const noexcept
{
    return ParamRead::effectiveQuality (calidad->load(), calidadRender->load(), isNonRealtime());
}

// The value is given in the parameter's own units and converted to 0..1. The gesture brackets let
// the host record one change.
void KrelAudioProcessor::setParameterValue (const String& parameterID, float value)
{
    if (auto* parameter = apvts.getParameter (parameterID))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        parameter->endChangeGesture();
    }
}

int KrelAudioProcessor::getCurrentChainStages() const noexcept
{
    // -1 means no chain exists yet, which is the case before the first prepareToPlay.
    return currentChain != nullptr ? currentChain->stages : -1;
}

bool KrelAudioProcessor::getCurrentChainMinimumPhase() const noexcept
{
    return currentChain != nullptr && currentChain->minimumPhase;
}

int KrelAudioProcessor::computeLatency() const noexcept
{
    // Output delay: guard lookahead, plus the chain's oversampler latency, plus the guard
    // detector's delay. The dry ring is read this far behind.
    return guard.maxLookahead() + (currentChain != nullptr ? currentChain->latency : 0) + guard.guardDetectorDelay();
}

ClipSettings KrelAudioProcessor::currentClipSettings() const noexcept
{
    ClipSettings s;
    s.ceilingDb = (double) techo->load();
    s.softness = ParamRead::softness (suavidad->load());
    s.mode = ParamRead::mode (modo->load());
    // Stages 0 or 1 (x1 or x2) count as low oversampling, so the clipper applies its anti-aliased
    // HARD clip.
    s.lowOversampling = currentChain != nullptr && currentChain->stages <= 1;
    s.delta = deltaState;
    return s;
}

//==============================================================================
void KrelAudioProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    // A non-finite or non-positive rate falls back to 48000 Hz.
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate > 0.0) ? newSampleRate : 48000.0;
    maxBlockSize = std::max (1, maximumExpectedSamplesPerBlock);

    publishedSampleRate.store (sampleRate);
    publishedBlockSize.store (maxBlockSize);
    // Bumping the generation marks every chain built for the previous rate or block size as stale
    // for chainCheck, swapInPendingChain and handleAsyncUpdate.
    prepareGeneration.fetch_add (1);

    channelCount = jlimit (1, 2, getTotalNumOutputChannels());

    guard.prepare (sampleRate);

    for (auto* d : { &inputDetectors[0], &inputDetectors[1], &outputDetectors[0], &outputDetectors[1] })
        d->clear();

    // The work buffer holds the double copy of a float chunk, so it needs two channels of
    // maxBlockSize.
    if (workBuffer.getNumSamples() != maxBlockSize || workBuffer.getNumChannels() != 2)
        workBuffer.setSize (2, maxBlockSize);

    // Room for one chunk plus the total latency of any chain up to 16384 samples.
    const int detectorReserve = 16384 + guard.guardDetectorDelay() + 8;
    // The ring must hold one chunk plus the full latency, because processChunk writes the chunk at
    // w0 and reads computeLatency samples behind it.
    dryLength = maxBlockSize + guard.maxLookahead() + detectorReserve;
    dryRing.setSize (2, dryLength);
    dryWrite = 0;

    // The bypass crossfade lasts 10 ms: at 48000 Hz it moves 1/480 per sample.
    bypassStep = 1.0 / (sampleRate * 0.01);
    // One history entry every 2.5 ms, which is 120 samples at 48000 Hz, and at least 1.
    samplesPerEntry = std::max (1, (int) std::lround (sampleRate * 0.0025));
    gainSmoother.reset (sampleRate, 0.02);
    // Meter feed channels 0–1 hold the dry input and channels 2–3 the output, per sample of the
    // chunk.
    meterFeed.setSize (4, maxBlockSize);

    // Chains left in the slots were built for the old settings. requestedConfig -1 means nothing
    // is requested.
    deleteChainSlots();
    requestedConfig.store (-1);
    // The first chain is built here on the calling thread, so processChunk always finds a
    // currentChain once prepared is set.
    auto chain = buildClipChain (effectiveQualityIndex(), ParamRead::isOn (fase->load()), sampleRate, maxBlockSize);
    chain->generation = prepareGeneration.load();
    currentChain = std::move (chain);

    deltaState = ParamRead::isOn (delta->load());

    // prepared is set before reset, because reset does nothing until it is true.
    prepared.store (true);
    reset();

    latencyTarget.store (computeLatency());
    // The same lock guards setLatencySamples in handleAsyncUpdate, so the two threads never set
    // the latency at the same time.
    const ScopedLock sl (latencyLock);
    setLatencySamples (latencyTarget.load());
}

void KrelAudioProcessor::reset()
{
    // Before prepareToPlay there is no chain to reset.
    if (! prepared.load())
        return;

    if (currentChain->cascade != nullptr)
        currentChain->cascade->reset();

    deltaState = ParamRead::isOn (delta->load());
    currentChain->clipper.reset();
    currentChain->clipper.configure (currentClipSettings());

    guard.reset();
    guard.configure ((double) techo->load());

    for (auto* d : { &inputDetectors[0], &inputDetectors[1], &outputDetectors[0], &outputDetectors[1] })
        d->clear();

    dryRing.clear();
    dryWrite = 0;

    // Gain and bypass snap to their targets and switchFade 1 means no fade, so the next chunk can
    // take the steady path.
    gainSmoother.setCurrentAndTargetValue (ParamRead::linearGain (ganancia->load()));
    bypassMix = ParamRead::isOn (bypass->load()) ? 1.0 : 0.0;
    switchFade = 1.0;
    switchHold = 0;

    accumulator = {};
    historyCounter = 0;
}

//==============================================================================
void KrelAudioProcessor::processBlock (AudioBuffer<float>& buffer, MidiBuffer&)   { processBlockOf (buffer); }
void KrelAudioProcessor::processBlock (AudioBuffer<double>& buffer, MidiBuffer&)  { processBlockOf (buffer); }

template <typename Sample>
void KrelAudioProcessor::processBlockOf (AudioBuffer<Sample>& buffer)
{
    ScopedNoDenormals noDenormals;

    // At most the prepared channel count, the buffer's channels and 2.
    const int n = std::min ({ channelCount, buffer.getNumChannels(), 2 });
    const int total = buffer.getNumSamples();

    if (! prepared.load() || n <= 0 || total <= 0)
        return;

    // Chunks never exceed maxBlockSize, which sizes workBuffer, meterFeed and the chain's
    // preparation. For example, 1000 samples with a maximum of 512 run as 512 and then 488.
    for (int start = 0; start < total; start += maxBlockSize)
    {
        const int length = std::min (maxBlockSize, total - start);

        if constexpr (std::is_same_v<Sample, double>)
        {
            // Double buffers are processed in place; the second pointer is null for mono, and
            // processChunk does not read it then.
            double* chunk[2] { buffer.getWritePointer (0, start), n > 1 ? buffer.getWritePointer (1, start) : nullptr };
            processChunk (chunk, n, length);
        }
        else
        {
            // Float blocks go through workBuffer: converted to double, processed, then converted
            // back to float.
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

// Explicit instantiations for both sample types called above.
template void KrelAudioProcessor::processBlockOf (AudioBuffer<float>&);
template void KrelAudioProcessor::processBlockOf (AudioBuffer<double>&);

void KrelAudioProcessor::processChunk (double* const* channels, int ch, int s) noexcept
{
    if (s <= 0 || ch <= 0)
        return;

    // Non-finite input becomes silence (NaN fails the comparison too).
    for (int k = 0; k < ch; ++k)
        for (int i = 0; i < s; ++i)
        {
            const double v = channels[k][i];
            // This test is false for infinities and NaN, so both become 0.
            channels[k][i] = std::abs (v) <= std::numeric_limits<double>::max() ? v : 0.0;
        }

    // Keep the sanitised input for the aligned dry signal.
    const int w0 = dryWrite;
    for (int k = 0; k < ch; ++k)
    {
        double* ring = dryRing.getWritePointer (k);
        // The copy wraps. With dryLength 100, w0 90 and s 20, it fills 90..99 and then 0..9; s is
        // never more than maxBlockSize, which is smaller than dryLength.
        const int first = std::min (s, dryLength - w0);
        std::copy (channels[k], channels[k] + first, ring + w0);
        std::copy (channels[k] + first, channels[k] + s, ring);
    }
    dryWrite = (w0 + s) % dryLength;

    // chainCheck runs before the chain processes, and its result decides whether this chunk fades
    // toward a swap or a DELTA change.
    const bool switching = chainCheck();

    // The clipper is reconfigured from the live parameters every chunk, and it ramps internally.
    currentChain->clipper.configure (currentClipSettings());
    currentChain->process (channels, ch, s);

    const double ceilingDb = (double) techo->load();
    guard.configure (ceilingDb);

    gainSmoother.setTargetValue (ParamRead::linearGain (ganancia->load()));
    const bool bypassOn = ParamRead::isOn (bypass->load());

    // r is the dry sample that lines up with this chunk's first output. With dryLength 1000, w0 10
    // and latency 300, % gives -290, which becomes 710.
    int r = (w0 - computeLatency()) % dryLength;
    if (r < 0)
        r += dryLength;

    const bool metering = meteringActive.load();
    chunkInputPeak = chunkOutputPeak = 0.0f;

    // Nothing glides or fades in this chunk: the common case, with the per-sample work cut down.
    const bool steady = ! switching && switchFade >= 1.0 && ! gainSmoother.isSmoothing()
                        && bypassMix == (bypassOn ? 1.0 : 0.0);

    // Steady means no swap pending, no fade, a settled gain and the bypass mix already at its
    // target. Otherwise processMoving does the full per-sample work.
    if (steady)
    {
        // The channel count and metering become template arguments, so the steady loop has no
        // branches for them.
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
        meterChunk (ch, s);
}

template <int numChannels, bool metering>
void KrelAudioProcessor::processSteady (double* const* channels, int s, int r) noexcept
{
    // The same arithmetic as processMoving with the gain settled, no fade and the bypass mix at 0 or 1.
    const bool bypassed = bypassMix >= 1.0;
    // DELTA is read from the state latched at the last swap or reset, not from the parameter, so
    // it changes only behind a fade.
    const bool deltaOn = deltaState;
    // The gain is settled here, so its target is the current value.
    const double g = gainSmoother.getTargetValue();
    const double* dryChannels[2] { dryRing.getReadPointer (0), dryRing.getReadPointer (1) };
    float* meterIn[2] { meterFeed.getWritePointer (0), meterFeed.getWritePointer (1) };
    float* meterOut[2] { meterFeed.getWritePointer (2), meterFeed.getWritePointer (3) };

    for (int i = 0; i < s; ++i)
    {
        // For mono the second guard lane gets a copy of the first, so the guard always sees two
        // channels.
        double wet[2] { channels[0][i], numChannels > 1 ? channels[1][i] : channels[0][i] };
        guard.process (wet[0], wet[1], deltaOn);

        for (int k = 0; k < numChannels; ++k)
        {
            const double dry = dryChannels[k][r];
            // Bypass outputs the latency-aligned dry sample. DELTA outputs the guard's result
            // without the output gain. Otherwise the output is wet times gain.
            channels[k][i] = bypassed ? dry : (deltaOn ? wet[k] : wet[k] * g);

            if constexpr (metering)
            {
                meterIn[k][i] = (float) dry;
                // In DELTA the output meter shows what the clipper and guard removed: dry minus
                // wet.
                meterOut[k][i] = (float) (deltaOn ? dry - wet[k] : wet[k]);
            }
        }

        if (++r == dryLength)
            r = 0;
    }
}

void KrelAudioProcessor::processMoving (double* const* channels, int ch, int s, int r, bool switching,
                                        bool bypassOn, bool metering) noexcept
{
    // The switch fade lasts 5 ms: 240 samples at 48000 Hz.
    const double fadeStep = 1.0 / (sampleRate * 0.005);
    bool swapped = false;

    const double* dryChannels[2] { dryRing.getReadPointer (0), dryRing.getReadPointer (1) };
    float* meterIn[2] { meterFeed.getWritePointer (0), meterFeed.getWritePointer (1) };
    float* meterOut[2] { meterFeed.getWritePointer (2), meterFeed.getWritePointer (3) };

    for (int i = 0; i < s; ++i)
    {
        double dry[2] { dryChannels[0][r], ch > 1 ? dryChannels[1][r] : 0.0 };
        double wet[2] { channels[0][i], ch > 1 ? channels[1][i] : 0.0 };

        // Once the chain is swapped within this chunk, the guard is not fed again until the next
        // chunk; the remaining samples are silenced by switchFade 0.
        if (! swapped)
        {
            if (ch == 1)
                wet[1] = wet[0];
            guard.process (wet[0], wet[1], deltaState);
        }

        const double g = gainSmoother.getNextValue();
        // The bypass mix moves one step per sample toward 1 when on and toward 0 when off.
        bypassMix = bypassOn ? std::min (bypassMix + bypassStep, 1.0) : std::max (bypassMix - bypassStep, 0.0);

        for (int k = 0; k < ch; ++k)
        {
            // The order is gain, then the bypass crossfade toward dry, then the switch fade, so a
            // swap silences even the bypassed dry signal.
            double x = wet[k];
            if (! deltaState)
                x *= g;
            if (bypassMix >= 1.0)
                x = dry[k];
            else if (bypassMix > 0.0)
                x += (dry[k] - x) * bypassMix;
            if (switchFade < 1.0)
                x *= switchFade;
            channels[k][i] = x;

            if (metering)
            {
                meterIn[k][i] = (float) dry[k];
                meterOut[k][i] = (float) (deltaState ? dry[k] - wet[k] : wet[k]);
            }
        }

        // Fading out: when the fade reaches 0 the swap happens at silence, and the fade-in waits
        // for the next chunk.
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
// Chain hand-over: the audio thread asks, the message thread builds, the audio thread swaps at
// silence and hands the old chain back for deletion. Ownership moves only by atomic exchange.

bool KrelAudioProcessor::chainCheck() noexcept
{
    // The quality index and phase are read the same way here and in swapInPendingChain, so both
    // agree on which chain is wanted.
    const int q = effectiveQualityIndex();
    const bool mp = ParamRead::isOn (fase->load());
    // DELTA changes also need a fade, because deltaState is only updated at a swap.
    const bool deltaChanged = ParamRead::isOn (delta->load()) != deltaState;

    // When the current chain already matches, only a DELTA change asks for a fade.
    if (currentChain->matches (q, mp))
        return deltaChanged;

    auto* pending = pendingChain.load();
    // A pending chain is usable only if it matches the current settings and was built for the
    // current preparation.
    const bool pendingReady = pending != nullptr && pending->matches (q, mp)
                              && pending->generation == prepareGeneration.load();

    if (! pendingReady)
    {
        // Only one chain can wait for deletion at a time; if the retired slot is full, the stale
        // chain stays pending until a later chunk.
        if (pending != nullptr && retiredChain.load() == nullptr)
        {
            // A chain for an older request or preparation: hand it back for deletion.
            retiredChain.store (pendingChain.exchange (nullptr));
            requestUpdate();
            pending = nullptr;
        }

        if (pending == nullptr)
        {
            // Quality and phase are packed into one int: quality 3 with minimum phase gives 7, and
            // handleAsyncUpdate unpacks it as 7 / 2 = 3 and 7 & 1 = 1.
            const int wanted = q * 2 + (mp ? 1 : 0);
            if (requestedConfig.load() != wanted)
            {
                requestedConfig.store (wanted);
                requestUpdate();
            }
        }
    }

    // Fade out only for a chain that will really be swapped in.
    if (pendingReady && retiredChain.load() == nullptr)
        return true;

    // No swap is ready, so only a DELTA change asks for a fade.
    return deltaChanged;
}

void KrelAudioProcessor::swapInPendingChain() noexcept
{
    // The conditions are checked again at silence, because parameters may have changed during the
    // fade. If they fail, only DELTA, the guard and the latency are refreshed.
    const int q = effectiveQualityIndex();
    const bool mp = ParamRead::isOn (fase->load());
    auto* pending = pendingChain.load();

    if (pending != nullptr && pending->matches (q, mp) && pending->generation == prepareGeneration.load()
        && retiredChain.load() == nullptr)
    {
        // The old chain goes to the retired slot for the message thread to delete; nothing is
        // freed on the audio thread.
        retiredChain.store (currentChain.release());
        currentChain.reset (pendingChain.exchange (nullptr));
        currentChain->clipper.reset();
    }

    deltaState = ParamRead::isOn (delta->load());
    guard.reset();
    guard.configure ((double) techo->load());
    latencyTarget.store (computeLatency());
    // Holding silence for the whole latency lets the emptied guard delay and the new filters fill
    // before the fade-in starts.
    switchHold = computeLatency();
    // The poller will delete the retired chain and report the new latency to the host.
    requestUpdate();
}

void KrelAudioProcessor::requestUpdate() noexcept
{
    updateRequested.store (true);
}

void KrelAudioProcessor::UpdatePoller::timerCallback()
{
    // exchange clears the flag, so each burst of requests leads to one run.
    if (owner.updateRequested.exchange (false))
        owner.handleAsyncUpdate();
}

void KrelAudioProcessor::handleAsyncUpdate()
{
    // The retired slot is emptied first, so chainCheck can retire a stale pending chain again.
    delete retiredChain.exchange (nullptr);

    int wanted = requestedConfig.load();
    // A new chain is built only for a real request and while no pending chain occupies the slot.
    if (prepared.load() && wanted >= 0 && pendingChain.load() == nullptr)
    {
        const int generation = prepareGeneration.load();
        // The published rate and block size are used, because the audio thread's own fields are
        // not atomic.
        auto chain = buildClipChain (wanted / 2, (wanted & 1) != 0, publishedSampleRate.load(), publishedBlockSize.load());
        chain->generation = generation;

        // A request that changed meanwhile stays in place for the next round.
        requestedConfig.compare_exchange_strong (wanted, -1);

        // The chain is installed only if no preparation happened during the build and the slot is
        // still empty; otherwise the unique_ptr deletes it here.
        ClipChain* expected = nullptr;
        if (prepareGeneration.load() == generation && pendingChain.compare_exchange_strong (expected, chain.get()))
            chain.release();
    }

    const int target = latencyTarget.load();
    const ScopedLock sl (latencyLock);
    // The host latency changes only on this thread and only when the target differs.
    if (target != getLatencySamples())
        setLatencySamples (target);
}

//==============================================================================
void KrelAudioProcessor::meterChunk (int ch, int s) noexcept
{
    for (int k = 0; k < ch; ++k)
    {
        // Input peaks come from the dry feed (channels 0–1) and output peaks from the output feed
        // (channels 2–3).
        chunkInputPeak = std::max (chunkInputPeak, inputDetectors[k].pushBlock (meterFeed.getReadPointer (k), s));
        chunkOutputPeak = std::max (chunkOutputPeak, outputDetectors[k].pushBlock (meterFeed.getReadPointer (2 + k), s));
    }

    // The wave view's history: one entry per samplesPerEntry steps, extremes over both channels.
    for (int start = 0; start < s;)
    {
        // Each pass takes at most what the current entry still needs. With samplesPerEntry 120,
        // historyCounter 100 and s 512, it takes 20, then 120 at a time, and the last 32 carry
        // over.
        const int n = std::min (s - start, samplesPerEntry - historyCounter);
        for (int k = 0; k < ch; ++k)
        {
            const float* in = meterFeed.getReadPointer (k, start);
            const float* out = meterFeed.getReadPointer (2 + k, start);
            for (int i = 0; i < n; ++i)
            {
                accumulator.inMax = std::max (accumulator.inMax, in[i]);
                accumulator.inMin = std::min (accumulator.inMin, in[i]);
                accumulator.outMax = std::max (accumulator.outMax, out[i]);
                accumulator.outMin = std::min (accumulator.outMin, out[i]);
            }
        }
        start += n;
        historyCounter += n;

        if (historyCounter >= samplesPerEntry)
        {
            // When the editor falls behind and the FIFO is full, the entry is dropped rather than
            // waiting.
            if (peakHistory.getFreeSpace() > 0)
            {
                const auto scope = peakHistory.write (1);
                // write(1) returns its single slot in either the first or the second block.
                peakHistoryData[scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2] = accumulator;
            }

            accumulator = {};
            historyCounter = 0;
        }
    }

    meterChunkEnd();
}

void KrelAudioProcessor::meterChunkEnd() noexcept
{
    raiseAtomicMaximum (inputPeakDb, levelDb (chunkInputPeak));
    raiseAtomicMaximum (outputPeakDb, levelDb (chunkOutputPeak));

    // The over flag uses 0.05 dB of slack: a ceiling of -1 dB flags peaks above about 0.8964.
    // DELTA output is not checked.
    if (! deltaState && chunkOutputPeak > std::pow (10.0f, (techo->load() + 0.05f) / 20.0f))
        overCeiling.store (true);
}

int KrelAudioProcessor::readPeakHistory (PeakHistoryEntry* destination, int maxEntries) noexcept
{
    // At most 256 entries per call, and no more than are ready.
    const int count = std::min ({ maxEntries, peakHistory.getNumReady(), 256 });
    if (count <= 0)
        return 0;

    const auto scope = peakHistory.read (count);
    // The ready entries may wrap around the end of the array, so they are copied in two runs, the
    // second placed after the first.
    std::copy (peakHistoryData + scope.startIndex1, peakHistoryData + scope.startIndex1 + scope.blockSize1, destination);
    std::copy (peakHistoryData + scope.startIndex2, peakHistoryData + scope.startIndex2 + scope.blockSize2,
               destination + scope.blockSize1);
    return count;
}

//==============================================================================
AudioProcessorEditor* KrelAudioProcessor::createEditor()
{
    // The caller owns the returned editor.
    return new KrelAudioProcessorEditor (*this);
}

// The entry point the plug-in wrappers call; tools and tests create the processor the same way.
AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The caller owns the returned processor.
    return new KrelAudioProcessor();
}
