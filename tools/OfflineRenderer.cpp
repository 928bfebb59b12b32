/*
 * Drives one plug-in instance the way an offline host would. The constructor makes the processor
 * through the plug-in's entry function and records the default qualities. applySettings writes
 * each setting through the parameter's normalised value and records the ceiling, quality and
 * render quality, so that useQuickQuality and useCeiling can put them back later. prepare fixes
 * the bus layout, block size and offline flag; render must come after a successful prepare. It
 * feeds blocks, drops the first latency frames of output and keeps going until totalFrames are
 * written, passing peak history to historyReader when one is set.
 */
#include "OfflineRenderer.h"

#include "SettingNames.h"
#include "plugin/KrelAudioProcessor.h"

#include <cmath>

// The plug-in's entry function, as the format wrappers call it.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace krel
{
using namespace juce;

OfflineRenderer::OfflineRenderer()
    : processor (createPluginFilter())
{
    // An empty list changes no parameter, but it still records the three normalised values, so
    // useQuickQuality (false) and useCeiling ({}) have something to restore before any real
    // settings arrive.
    applySettings ({});   // takes note of the default qualities
}

OfflineRenderer::~OfflineRenderer()
{
    processor->releaseResources();
}

RangedAudioParameter* OfflineRenderer::findParameter (const String& parameterID) const
{
    // A linear search by ID that looks only at ranged parameters, since they alone carry an ID. It
    // returns null when nothing matches. applySettings reports that case; every other caller
    // dereferences the result, so it relies on the ID existing.
    for (auto* parameter : processor->getParameters())
        if (auto* ranged = dynamic_cast<RangedAudioParameter*> (parameter))
            if (ranged->getParameterID() == parameterID)
                return ranged;

    return nullptr;
}

Result OfflineRenderer::applySettings (const std::vector<ParameterSetting>& settings)
{
    for (const auto& setting : settings)
    {
        // Settings are applied in list order. The first unknown ID or out-of-range value returns
        // at once, which leaves the earlier settings applied and the recorded ceiling and
        // qualities as they were.
        auto* parameter = findParameter (setting.parameterID);
        if (parameter == nullptr)
            return Result::fail ("the plug-in has no parameter " + setting.parameterID);

        const auto& range = parameter->getNormalisableRange();
        // The check is in plain units against the inclusive range ends. For a range of -12 to 0, a
        // value of 0.5 fails and 0 passes.
        if (setting.value < range.start || setting.value > range.end)
            return Result::fail ("option " + setting.optionName + " is out of range (" + String (range.start)
                                 + " to " + String (range.end) + "): " + String (setting.value));

        // The plain value is turned into 0..1 and set the way a host sets it, so the plug-in's own
        // listeners see the change.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (setting.value));
    }

    // The recorded values are the normalised 0..1 values, not plain ones; useQuickQuality and
    // useCeiling hand them straight back to setValueNotifyingHost.
    settingsCeiling = findParameter (ParamIDs::ceiling)->getValue();
    settingsQuality = findParameter (ParamIDs::quality)->getValue();
    settingsRenderQuality = findParameter (ParamIDs::renderQuality)->getValue();
    return Result::ok();
}

void OfflineRenderer::setPlainValue (const char* parameterID, float value)
{
    auto* parameter = findParameter (parameterID);
    // Precondition: the ID must exist, because the result of the lookup is used without a check.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void OfflineRenderer::useQuickQuality (bool quick)
{
    if (quick)
    {
        setPlainValue (ParamIDs::quality, 0.0f);          // x1
        setPlainValue (ParamIDs::renderQuality, 0.0f);    // the same as live
    }
    else
    {
        // Puts back the normalised values recorded by the last successful applySettings, so a
        // quick pass leaves the settings' qualities unchanged.
        findParameter (ParamIDs::quality)->setValueNotifyingHost (settingsQuality);
        findParameter (ParamIDs::renderQuality)->setValueNotifyingHost (settingsRenderQuality);
    }
}

void OfflineRenderer::useCeiling (std::optional<double> ceilingDb)
{
    auto* ceiling = findParameter (ParamIDs::ceiling);
    // With a value present, the dB figure is converted to 0..1. When empty, the normalised ceiling
    // from applySettings is used again.
    ceiling->setValueNotifyingHost (ceilingDb ? ceiling->convertTo0to1 ((float) *ceilingDb) : settingsCeiling);
}

double OfflineRenderer::settingsCeilingDb() const
{
    auto* ceiling = findParameter (ParamIDs::ceiling);
    // Converts the recorded normalised ceiling back to dB. A search therefore starts from the
    // settings' ceiling even while an override is in force.
    return ceiling->convertFrom0to1 (settingsCeiling);
}

Result OfflineRenderer::prepare (double sampleRate, int channels, int newBlockSize, bool realtime)
{
    const auto channelSet = AudioChannelSet::canonicalChannelSet (channels);
    AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);

    // The count is checked before setBusesLayout is consulted. Any layout the processor refuses
    // becomes this error, with the same input and output set on both buses.
    if (channels < 1 || ! processor->setBusesLayout (layout))
        return Result::fail ("the plug-in takes mono or stereo, not " + String (channels) + " channels");

    // These are stored only after the layout is accepted, so a failed prepare leaves render using
    // the sizes from the previous prepare.
    numChannels = channels;
    blockSize = newBlockSize;

    // The offline flag and the sizes are set before prepareToPlay, so the plug-in prepares for the
    // mode it will run in.
    processor->setNonRealtime (! realtime);
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    return Result::ok();
}

int OfflineRenderer::getLatencySamples() const
{
    return processor->getLatencySamples();
}

Result OfflineRenderer::render (int64 totalFrames, const InputReader& read, const OutputWriter& write,
                                const ProgressCallback& progress, const CeilingSchedule& ceiling)
{
    // Sized from the last prepare; processBlock always receives full blocks, and only inputCount
    // frames of input are filled.
    AudioBuffer<float> block (numChannels, blockSize);
    MidiBuffer midi;

    // The output is cut where the input ends: the plug-in holds the ceiling for what is kept.
    auto* krel = dynamic_cast<KrelAudioProcessor*> (processor.get());
    if (krel != nullptr)
        krel->setStreamLength (totalFrames);

    // A fixed buffer that is drained in a loop until readPeakHistory returns 0, so any amount of
    // history is passed on in chunks of up to 256.
    PeakHistoryEntry entries[256];
    const auto passOnHistory = [&]
    {
        for (int n; (n = krel->readPeakHistory (entries, (int) std::size (entries))) > 0;)
            historyReader (entries, n);
    };
    // Both conditions are needed: passOnHistory dereferences krel, and it runs only when metering
    // is true.
    const bool metering = historyReader && krel != nullptr;
    if (metering)
    {
        // Entries left over from an earlier render are discarded before metering is turned on, so
        // the reader sees only this pass.
        for (int n; (n = krel->readPeakHistory (entries, (int) std::size (entries))) > 0;) {}   // left from an earlier pass
        krel->meteringActive = true;
    }
    // The guard's destructor turns metering off on every exit, including the early failure returns
    // inside the loop.
    const struct MeteringOff
    {
        KrelAudioProcessor* processor;
        ~MeteringOff() { if (processor != nullptr) processor->meteringActive = false; }
    } meteringOff { metering ? krel : nullptr };

    // The first `latency` output frames come before the input's first sample; after the input,
    // as much silence again brings out its end.
    int64 framesToSkip = getLatencySamples();
    int64 framesRead = 0, framesWritten = 0;

    // The loop runs on frames written, not frames read, so silent blocks keep flowing after the
    // input ends. Example with totalFrames 1000, block 512 and latency 300: block 1 reads 512 and
    // writes 212; block 2 reads 488 and writes 512 (724 in total); block 3 reads 0 and writes 276.
    while (framesWritten < totalFrames)
    {
        block.clear();

        // The clamp gives 0 once the input is used up, and then read is not called at all.
        const auto inputCount = (int) jlimit<int64> (0, blockSize, totalFrames - framesRead);
        if (inputCount > 0 && ! read (block, framesRead, inputCount))
            return Result::fail ("cannot read the input");
        // The schedule receives the block's first input frame, taken before framesRead advances,
        // and blockSize as its length. Its ceiling is set before processBlock runs.
        if (ceiling)
            useCeiling (ceiling (framesRead, blockSize));
        framesRead += inputCount;

        processor->processBlock (block, midi);
        // Cleared after every block, so any MIDI the plug-in leaves in the buffer does not go into
        // the next block.
        midi.clear();
        if (metering)
            passOnHistory();

        // framesToSkip counts down across blocks, so a latency longer than one block skips whole
        // blocks before any output.
        const auto skip = (int) std::min<int64> (framesToSkip, blockSize);
        framesToSkip -= skip;

        // This can be 0 while a whole block is being skipped, and then write is not called.
        const auto outputCount = (int) std::min<int64> (blockSize - skip, totalFrames - framesWritten);
        if (outputCount > 0 && ! write (block, skip, outputCount))
            return Result::fail ("cannot write the output");
        framesWritten += outputCount;

        // The fraction is based on frames written and reaches 1.0 on the last block. With
        // totalFrames 0 the loop never runs, so there is no division by zero.
        if (progress)
            progress ((double) framesWritten / (double) totalFrames);
    }

    // The history's last entry is handed over once its 2.5 ms have gone through: silence after the end.
    if (metering)
    {
        // For example, 48000 Hz times 2.5 ms gives 120 frames, so one extra block of 512 silent
        // frames is processed. Its output is discarded and only the history is kept.
        const auto entryLength = (int64) std::ceil (processor->getSampleRate() * PeakHistoryEntry::periodSeconds);
        for (int64 flushed = 0; flushed < entryLength; flushed += blockSize)
        {
            block.clear();
            processor->processBlock (block, midi);
            passOnHistory();
        }
    }

    return Result::ok();
}

bool OfflineRenderer::isBypassed() const
{
    // A switch counts as on when its normalised value is at or above the midpoint.
    return findParameter (ParamIDs::bypass)->getValue() >= 0.5f;
}

var OfflineRenderer::describeSettings() const
{
    auto settings = std::make_unique<DynamicObject>();

    for (auto* parameter : processor->getParameters())
    {
        auto* ranged = dynamic_cast<RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        // Parameters without a command-line name are left out of the description.
        const auto* name = SettingNames::forParameter (ranged->getParameterID());
        if (name == nullptr)
            continue;

        var value;
        // The choice and switch types are tested before the plain-number fallback, because both
        // are also ranged parameters.
        if (auto* choice = dynamic_cast<AudioParameterChoice*> (ranged))
            value = name->choiceWords[choice->getIndex()];
        else if (auto* toggle = dynamic_cast<AudioParameterBool*> (ranged))
            value = toggle->get();
        else
            value = (double) ranged->convertFrom0to1 (ranged->getValue());

        settings->setProperty (name->reportKey, value);
    }

    // The object is owned by the unique_ptr until release hands it to the var.
    return var (settings.release());
}
} // namespace krel
