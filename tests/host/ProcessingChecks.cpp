// Latency as the host sees it, and audio through the hosted plug-in compared with the input
// (bypass) and with krel-render on the same settings.
#include "HostChecks.h"
#include "HostedProcessing.h"
#include "ReferenceRender.h"

#include <cmath>

using namespace juce;

namespace
{
    struct ComparedSetting
    {
        HostSetting host;
        StringArray renderOptions;
    };

    // Settings away from the defaults, written both ways: the host's normalised value and the
    // tool's option for the same parameter value.
    const std::vector<ComparedSetting>& comparedSettings()
    {
        static const std::vector<ComparedSetting> settings {
            { { "Techo", 21.0f / 24.0f },         { "--ceiling", "-3" } },          // -24..0 dB
            { { "Modo", 2.0f / 3.0f },            { "--mode", "pro" } },            // HARD, CLASSIC, PRO, HYBRID
            { { "Suavidad", 0.7f },               { "--softness", "70" } },         // 0..100
            { { "Ganancia", 13.5f / 36.0f },      { "--gain", "1.5" } },            // -12..+24 dB
            { { "Calidad", 1.0f / 8.0f },         { "--quality", "x2" } },          // x1..x256
            { { "Calidad render", 0.0f },         { "--render-quality", "same" } },
            { { "Fase", 1.0f },                   { "--phase", "minimum" } },
            { { "Delta", 0.0f },                  {} },
            { { "Bypass", 0.0f },                 {} },
        };
        return settings;
    }

    // The framework's LV2 wrapper prepares the plug-in as soon as it is instantiated, before any
    // setting or saved state can reach it: what the host sets arrives later, as a change during
    // playback, with the plug-in's ramps and fades (and a new latency when the oversampling
    // changes). A VST3 host prepares the plug-in after setting it up, as krel-render does.
    bool settingsArriveBeforePrepare (const PluginHost& host)
    {
        return host.getKind() == PluginHost::Kind::vst3;
    }

    struct Difference
    {
        float largest = 0.0f;
        int frame = -1;
    };

    Difference largestDifference (const AudioBuffer<float>& a, const AudioBuffer<float>& b, int fromFrame = 0)
    {
        Difference d;
        for (int k = 0; k < std::min (a.getNumChannels(), b.getNumChannels()); ++k)
            for (int i = fromFrame; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
                if (const float x = std::abs (a.getSample (k, i) - b.getSample (k, i)); x > d.largest)
                    d = { x, i };
        return d;
    }

    String describe (const Difference& d)
    {
        return d.frame < 0 ? String ("0") : String (d.largest, 9) + " at frame " + String (d.frame);
    }
}

CheckOutcome checkLatency (CheckContext& context)
{
    // What the product reports for its defaults, straight from the library.
    const auto reference = renderWithTool (context.renderTool, context.workFolder,
                                           makeTestSignal (context.sampleRate, context.blockSize), context.sampleRate, {});
    if (reference.error.isNotEmpty())
        return { false, reference.error };

    String error;
    auto instance = context.host.createInstance (context.sampleRate, context.blockSize, error);
    if (instance == nullptr)
        return { false, "cannot create an instance: " + error };

    instance->prepareToPlay (context.sampleRate, context.blockSize);
    const int afterPrepare = instance->getLatencySamples();
    String when = "after pumping the message loop";

    if (! pumpMessagesUntil ([&] { return instance->getLatencySamples() > 0; }, 1000))
    {
        // An LV2 host reads the latency from the plug-in's output port, written by each run.
        AudioBuffer<float> silence (2, context.blockSize);
        silence.clear();
        MidiBuffer midi;
        instance->processBlock (silence, midi);
        pumpMessages (50);
        when = "after the first block";
    }

    const int latency = instance->getLatencySamples();
    instance->releaseResources();

    const bool passed = latency > 0 && latency == reference.latencySamples;
    return { passed, String (latency) + " samples " + when + " (" + String (afterPrepare) + " right after prepareToPlay); "
                     + "krel-render reports " + String (reference.latencySamples) };
}

CheckOutcome checkBypassDelay (CheckContext& context)
{
    String error;
    auto instance = context.host.createInstance (context.sampleRate, context.blockSize, error);
    if (instance == nullptr)
        return { false, "cannot create an instance: " + error };

    applySettingsAndPrepare (*instance, { { "Bypass", 1.0f } }, context.sampleRate, context.blockSize);

    const auto input = makeTestSignal (context.sampleRate, (int) context.sampleRate / 2);
    int latency = 0;
    const auto output = processAligned (*instance, input, context.blockSize, latency);
    instance->releaseResources();

    // Under LV2 the bypass comes on during playback, with the plug-in's 10 ms crossfade.
    const int settledFrame = settingsArriveBeforePrepare (context.host) ? 0 : roundToInt (context.sampleRate * 0.01);
    const auto difference = largestDifference (output, input, settledFrame);
    const bool passed = latency > 0 && difference.frame < 0;
    return { passed, "bypassed output against the input moved back by the reported " + String (latency)
                     + " samples" + (settledFrame > 0 ? " (from frame " + String (settledFrame) + ", after the crossfade)" : String())
                     + ": largest difference " + describe (difference) };
}

CheckOutcome checkSameOutputAsRenderTool (CheckContext& context)
{
    // Under LV2 only the defaults are in force from the first sample (see above).
    StringArray renderOptions;
    std::vector<HostSetting> hostSettings;
    if (settingsArriveBeforePrepare (context.host))
    {
        for (const auto& setting : comparedSettings())
        {
            hostSettings.push_back (setting.host);
            renderOptions.addArray (setting.renderOptions);
        }
    }

    const auto input = makeTestSignal (context.sampleRate, (int) context.sampleRate);
    const auto reference = renderWithTool (context.renderTool, context.workFolder, input, context.sampleRate, renderOptions);
    if (reference.error.isNotEmpty())
        return { false, reference.error };

    String error;
    auto instance = context.host.createInstance (context.sampleRate, context.blockSize, error);
    if (instance == nullptr)
        return { false, "cannot create an instance: " + error };

    applySettingsAndPrepare (*instance, hostSettings, context.sampleRate, context.blockSize);

    int latency = 0;
    const auto output = processAligned (*instance, input, context.blockSize, latency);
    instance->releaseResources();

    // Both run the same library code on float blocks of the same size; only float rounding may differ.
    constexpr float tolerance = 1.0e-6f;
    const auto difference = largestDifference (output, reference.output);
    const bool passed = latency == reference.latencySamples && difference.largest <= tolerance
                        && output.getNumSamples() == reference.output.getNumSamples();

    return { passed, "krel-render " + (renderOptions.isEmpty() ? String ("with the defaults") : renderOptions.joinIntoString (" "))
                     + ": largest difference "
                     + describe (difference) + " over " + String (input.getNumSamples()) + " frames x 2 channels; latency "
                     + String (latency) + " hosted, " + String (reference.latencySamples) + " in krel-render" };
}
