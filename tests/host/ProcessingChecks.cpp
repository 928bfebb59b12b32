// Latency as the host sees it, and audio through the hosted plug-in compared with the input
// (bypass), with the ceiling (true peak measured by the host) and with krel-render on the same settings.
#include "HostChecks.h"
#include "HostedProcessing.h"
#include "support/SincUpsampler.h"

#include <cmath>

namespace krel
{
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

    Difference largestDifference (const AudioBuffer<float>& a, const AudioBuffer<float>& b, int fromFrame = 0,
                                  int framesLeftOut = 0)
    {
        Difference d;
        const int end = std::min (a.getNumSamples(), b.getNumSamples()) - framesLeftOut;
        for (int k = 0; k < std::min (a.getNumChannels(), b.getNumChannels()); ++k)
            for (int i = fromFrame; i < end; ++i)
                if (const float x = std::abs (a.getSample (k, i) - b.getSample (k, i)); x > d.largest)
                    d = { x, i };
        return d;
    }

    String describe (const Difference& d)
    {
        return d.frame < 0 ? String ("0") : String (d.largest, 9) + " at frame " + String (d.frame);
    }

    String kHz (double sampleRate)   { return String (sampleRate / 1000.0, 1) + " kHz"; }

    // The host's own meter, independent of the plug-in's detector: the largest true peak over the
    // channels from `fromFrame` on, interpolated at 16 points per sample.
    double hostTruePeakDb (const AudioBuffer<float>& audio, int fromFrame)
    {
        double peak = 0.0;
        for (int k = 0; k < audio.getNumChannels(); ++k)
        {
            const auto* samples = audio.getReadPointer (k);
            const std::vector<double> channel (samples, samples + audio.getNumSamples());
            peak = std::max (peak, sinc_upsampler::truePeak (channel, (size_t) fromFrame, channel.size(), 16));
        }
        return Decibels::gainToDecibels (peak, -200.0);
    }
}

CheckOutcome checkLatency (CheckContext& context)
{
    StringArray seen;
    bool passed = true;

    for (const double rate : checkedSampleRates)
    {
        // What the product reports for its defaults at this rate, straight from the library.
        const auto reference = context.reference.render (makeTestSignal (rate, context.blockSize), rate, {});
        if (reference.error.isNotEmpty())
            return { false, reference.error };

        String error;
        auto instance = context.host.createInstance (rate, context.blockSize, error);
        if (instance == nullptr)
            return { false, "cannot create an instance at " + kHz (rate) + ": " + error };

        instance->prepareToPlay (rate, context.blockSize);
        String when;

        if (! pumpMessagesUntil ([&] { return instance->getLatencySamples() > 0; }, 1000))
        {
            // An LV2 host reads the latency from the plug-in's output port, written by each run.
            AudioBuffer<float> silence (2, context.blockSize);
            silence.clear();
            MidiBuffer midi;
            instance->processBlock (silence, midi);
            pumpMessages (50);
            when = " after the first block";
        }

        const int latency = instance->getLatencySamples();
        instance->releaseResources();

        passed = passed && latency > 0 && latency == reference.latencySamples;
        seen.add (kHz (rate) + ": " + String (latency) + when + " (reference " + String (reference.latencySamples) + ")");
    }

    return { passed, seen.joinIntoString (", ") + " samples, read after pumping the message loop" };
}

CheckOutcome checkBypassDelay (CheckContext& context)
{
    // The host's bypass and the plug-in's own "Bypass" (the editor's switch, automation): one
    // control under VST3, two under LV2, and either must bypass.
    struct Control
    {
        const char* label;
        bool ownParameter;
    };
    const Control controls[] { { "the host's bypass", false }, { "the plug-in's \"Bypass\"", true } };

    StringArray seen;
    bool passed = true;

    for (const auto& control : controls)
        for (const double rate : checkedSampleRates)
        {
            String error;
            auto instance = context.host.createInstance (rate, context.blockSize, error);
            if (instance == nullptr)
                return { false, "cannot create an instance at " + kHz (rate) + ": " + error };

            if (control.ownParameter && findOwnParameter (*instance, "Bypass") == instance->getBypassParameter())
                break;

            applySettingsAndPrepare (*instance, { { "Bypass", 1.0f, control.ownParameter } }, rate, context.blockSize);

            const auto input = makeTestSignal (rate, (int) rate / 2);
            int latency = 0;
            const auto output = processAligned (*instance, input, context.blockSize, latency);
            instance->releaseResources();

            // Under LV2 the bypass comes on during playback, with the plug-in's 10 ms crossfade.
            const int settledFrame = settingsArriveBeforePrepare (context.host) ? 0 : roundToInt (rate * 0.01);
            const auto difference = largestDifference (output, input, settledFrame);
            passed = passed && latency > 0 && difference.frame < 0;
            seen.add (String (control.label) + " at " + kHz (rate) + ", " + String (latency) + " samples: " + describe (difference));
        }

    return { passed, "largest difference between the bypassed output and the input moved back by the reported latency"
                     + String (settingsArriveBeforePrepare (context.host) ? "" : " (after the 10 ms crossfade)")
                     + ": " + seen.joinIntoString ("; ") };
}

CheckOutcome checkTruePeakAtCeiling (CheckContext& context)
{
    constexpr double ceilingDb = -6.0;
    // The plug-in holds peaks with its own, shorter interpolator; the host's longer one may find a
    // peak between samples this much higher.
    constexpr double toleranceDb = 0.01;
    const HostSetting ceiling { "Techo", 18.0f / 24.0f }, noGain { "Ganancia", 12.0f / 36.0f };

    struct Case
    {
        const char* label;
        std::vector<HostSetting> settings;
        AudioBuffer<float> input;
    };
    const int frames = 2 * (int) context.sampleRate;
    const Case cases[] {
        { "HARD at x1, quarter-rate tone", { ceiling, noGain, { "Modo", 0.0f }, { "Calidad", 0.0f }, { "Fase", 0.0f } },
          makeQuarterRateTone (frames) },
        { "HYBRID 30 % at x16, minimum phase, tones and noise",
          { ceiling, noGain, { "Modo", 1.0f }, { "Suavidad", 0.3f }, { "Calidad", 4.0f / 8.0f }, { "Fase", 1.0f } },
          makeTestSignal (context.sampleRate, frames) },
    };

    StringArray seen;
    bool passed = true;

    for (const auto& [label, settings, input] : cases)
    {
        String error;
        auto instance = context.host.createInstance (context.sampleRate, context.blockSize, error);
        if (instance == nullptr)
            return { false, "cannot create an instance: " + error };

        applySettingsAndPrepare (*instance, settings, context.sampleRate, context.blockSize);
        int latency = 0;
        const auto output = processAligned (*instance, input, context.blockSize, latency);
        instance->releaseResources();

        // From a quarter second on, every ramp and (under LV2) every setting change has settled.
        const auto peakDb = hostTruePeakDb (output, (int) context.sampleRate / 4);
        // The lower bound keeps a silent or broken output from passing.
        passed = passed && peakDb <= ceilingDb + toleranceDb && peakDb > ceilingDb - 0.5;
        seen.add (String (label) + ": " + String (peakDb, 3) + " dBTP");
    }

    return { passed, "output true peak at a " + String (ceilingDb, 0) + " dB ceiling, measured by the host at 16x: "
                     + seen.joinIntoString ("; ") };
}

CheckOutcome checkSameOutputAsReference (CheckContext& context)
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

    const auto reference = context.reference.render (makeTestSignal (context.sampleRate, (int) context.sampleRate),
                                                     context.sampleRate, renderOptions);
    if (reference.error.isNotEmpty())
        return { false, reference.error };

    String error;
    auto instance = context.host.createInstance (context.sampleRate, context.blockSize, error);
    if (instance == nullptr)
        return { false, "cannot create an instance: " + error };

    applySettingsAndPrepare (*instance, hostSettings, context.sampleRate, context.blockSize);

    int latency = 0;
    const auto output = processAligned (*instance, reference.input, context.blockSize, latency);
    instance->releaseResources();

    // Both run the same library code on float blocks of the same size; only float rounding may differ
    // (and, between two builds, the maths libraries' last bits). krel-render alone knows where its
    // file ends and holds the ceiling for the cut there: its last `latency` frames are left out.
    constexpr float tolerance = 1.0e-6f;
    const auto difference = largestDifference (output, reference.output, 0, reference.latencySamples);
    const bool passed = latency == reference.latencySamples && difference.largest <= tolerance
                        && output.getNumSamples() == reference.output.getNumSamples();

    return { passed, context.reference.describe() + " "
                     + (renderOptions.isEmpty() ? String ("with the defaults") : renderOptions.joinIntoString (" "))
                     + ": largest difference " + describe (difference) + " over the first "
                     + String (reference.input.getNumSamples() - reference.latencySamples) + " of "
                     + String (reference.input.getNumSamples()) + " frames x 2 channels; latency " + String (latency) + " hosted, " + String (reference.latencySamples)
                     + " in the reference" };
}
} // namespace krel
