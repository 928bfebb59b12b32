#include "KrelAudioProcessor.h"

#include "editor/KrelAudioProcessorEditor.h"

namespace krel
{
using namespace juce;

KrelAudioProcessor::KrelAudioProcessor()
    : AudioProcessor (BusesProperties().withInput ("Input", AudioChannelSet::stereo(), true)
                                       .withOutput ("Output", AudioChannelSet::stereo(), true)),
      apvts (*this, &undoManager, "KREL", createParameterLayout())
{
    handover.startPolling();
}

KrelAudioProcessor::~KrelAudioProcessor()
{
    // The poller and a posted update call back into this object: neither may run from here on.
    handover.stopPolling();
    cancelPendingUpdate();
}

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
    // The framework's LV2 wrapper writes the host's enabled port into the bypass parameter before
    // every block: it would undo the editor's switch and any automation of "Bypass", and send the
    // host a parameter change every block. Under LV2 the host's bypass comes through
    // processBlockBypassed() instead, and "Bypass" stays the plug-in's own.
    if (wrapperType == wrapperType_LV2)
        return nullptr;
    return apvts.getParameter (ParamIDs::bypass);
}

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
    const auto* chain = handover.currentOrNull();
    return chain != nullptr ? chain->stages : -1;
}

bool KrelAudioProcessor::getCurrentChainMinimumPhase() const noexcept
{
    const auto* chain = handover.currentOrNull();
    return chain != nullptr && chain->minimumPhase;
}

//==============================================================================
void KrelAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    core.prepare (sampleRate, maximumExpectedSamplesPerBlock, getTotalNumOutputChannels(), isNonRealtime());

    const ScopedLock sl (latencyLock);
    setLatencySamples (core.getLatencyTarget());
}

void KrelAudioProcessor::reset()
{
    core.reset();
}

void KrelAudioProcessor::processBlock (AudioBuffer<float>& buffer, MidiBuffer&)   { core.process (buffer, isNonRealtime()); }
void KrelAudioProcessor::processBlock (AudioBuffer<double>& buffer, MidiBuffer&)  { core.process (buffer, isNonRealtime()); }
void KrelAudioProcessor::processBlockBypassed (AudioBuffer<float>& buffer, MidiBuffer&)   { core.process (buffer, isNonRealtime(), true); }
void KrelAudioProcessor::processBlockBypassed (AudioBuffer<double>& buffer, MidiBuffer&)  { core.process (buffer, isNonRealtime(), true); }

void KrelAudioProcessor::handleAsyncUpdate()
{
    handover.serviceRequests (core.isPrepared());

    const int target = core.getLatencyTarget();
    const ScopedLock sl (latencyLock);
    if (target != getLatencySamples())
        setLatencySamples (target);
}

//==============================================================================
AudioProcessorEditor* KrelAudioProcessor::createEditor()
{
    return new KrelAudioProcessorEditor (*this);
}

} // namespace krel

// The entry point the plug-in wrappers call; tools and tests create the processor the same way.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new krel::KrelAudioProcessor();
}
