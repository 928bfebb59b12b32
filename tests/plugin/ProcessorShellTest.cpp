// The processor as a host sees it: identity, parameters, buses, quality selection.
#include "support/ProcessorHarness.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

namespace krel
{
using namespace juce;
using test_signals::makeSine;

// The name, manufacturer, version, codes and URI the build declares, plus the capabilities a host
// queries: double precision, no MIDI, no tail and a single program.
TEST (ProcessorShell, IdentityMatchesWhatHostsAreTold)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    EXPECT_EQ (p.getName(), "Krel");
    EXPECT_STREQ (JucePlugin_Manufacturer, "Tessavar");
    EXPECT_STREQ (JucePlugin_VersionString, "1.0.1");
    EXPECT_EQ (JucePlugin_VersionCode, 0x10001);
    // Four-character codes, as the framework packs them: first letter in the high byte.
    const auto fourCC = [] (const char* c) { return (int) ((uint32) (uint8) c[0] << 24 | (uint32) (uint8) c[1] << 16
                                                           | (uint32) (uint8) c[2] << 8 | (uint32) (uint8) c[3]); };
    // The lambda puts c[0] in bits 24 to 31 and c[3] in bits 0 to 7, so each code is compared as
    // the packed integer a host receives.
    EXPECT_EQ (JucePlugin_ManufacturerCode, fourCC ("Tsvr"));
    EXPECT_EQ (JucePlugin_PluginCode, fourCC ("Krel"));
    EXPECT_STREQ (JucePlugin_LV2URI, "urn:tessavar:krel");
    EXPECT_TRUE (p.supportsDoublePrecisionProcessing());
    EXPECT_FALSE (p.acceptsMidi() || p.producesMidi() || p.isMidiEffect());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getNumPrograms(), 1);
    // The host's bypass control must be the same parameter object as "bypass", not a separate one.
    EXPECT_EQ (p.getBypassParameter(), p.apvts.getParameter ("bypass"));
}

TEST (ProcessorShell, NineParametersInHostOrderWithDefaults)
{
    struct Expected { const char* id; const char* name; float value; String text; };
    // Rows are in the order the host sees the parameters; values are raw, so "calidad" is the
    // choice index 2 and "suavidad" is 50. Text is given only where the display string matters.
    const Expected expected[] {
        { "techo", "Techo", 0.0f, {} },
        { "modo", "Modo", 0.0f, "HARD" },
        { "suavidad", "Suavidad", 50.0f, {} },
        { "ganancia", "Ganancia", 0.0f, {} },
        { "calidad", "Calidad", 2.0f, "x4" },
        { "calidad_render", "Calidad render", 0.0f, "IGUAL" },
        { "fase", "Fase", 0.0f, "LINEAL" },
        { "delta", "Delta", 0.0f, {} },
        { "bypass", "Bypass", 0.0f, {} },
    };

    ProcessorHarness h;
    const auto& params = h.processor->getParameters();
    // Exactly nine, so a parameter added or removed shows up here before the row checks.
    ASSERT_EQ (params.size(), 9);

    for (int i = 0; i < 9; ++i)
    {
        auto* ranged = dynamic_cast<RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), expected[i].id);
        EXPECT_EQ (ranged->getName (64), expected[i].name);
        EXPECT_FLOAT_EQ (h.processor->apvts.getRawParameterValue (expected[i].id)->load(), expected[i].value) << expected[i].id;
        // Rows with an empty text skip the display-string check.
        if (expected[i].text.isNotEmpty())
        {
            EXPECT_EQ (ranged->getCurrentValueAsText(), expected[i].text);
        }
    }

    auto* mode = dynamic_cast<AudioParameterChoice*> (params[1]);
    // The expected names are built from UTF-8 bytes, so their accented letters compare correctly
    // with the parameter's choices.
    const StringArray modes { String ("HARD"), String ("CLASSIC"), String ("PRO"), String (CharPointer_UTF8 ("H\xc3\x8d" "BRIDO")) };
    EXPECT_EQ (mode->choices, modes);
    auto* render = dynamic_cast<AudioParameterChoice*> (params[5]);
    // Index 0 means the same as live; indices 1 to 9 are x1 to x256, so render index n selects
    // quality index n - 1.
    ASSERT_EQ (render->choices.size(), 10);
    EXPECT_EQ (render->choices[9], "x256");
    auto* phase = dynamic_cast<AudioParameterChoice*> (params[6]);
    EXPECT_EQ (phase->choices[1], String (CharPointer_UTF8 ("M\xc3\x8dNIMA")));
}

TEST (ProcessorShell, AcceptsOnlyMatchingMonoOrStereo)
{
    using CS = AudioChannelSet;
    struct Case { CS in, out; bool accepted; };
    const Case cases[] {
        { CS::mono(), CS::mono(), true },
        { CS::stereo(), CS::stereo(), true },
        { CS::mono(), CS::stereo(), false },
        { CS::stereo(), CS::mono(), false },
        { CS::create5point1(), CS::create5point1(), false },
        { CS::disabled(), CS::stereo(), false },
    };

    ProcessorHarness h;
    // Only a mono-to-mono or stereo-to-stereo layout may pass; mismatched, surround or disabled
    // buses must be refused.
    for (const auto& c : cases)
    {
        AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (h.processor->checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (ProcessorShell, RenderQualityAppliesOnlyOffline)
{
    ProcessorHarness h;
    h.set ("calidad", 4.0f);          // x16
    h.set ("calidad_render", 2.0f);   // x2
    // Live playback uses "calidad" whatever "calidad_render" says; offline, render index 2 (x2)
    // gives quality index 1.
    EXPECT_EQ (h.processor->effectiveQualityIndex(), 4);
    h.processor->setNonRealtime (true);
    EXPECT_EQ (h.processor->effectiveQualityIndex(), 1);

    // Offline with render index 0, the live quality index 4 applies again.
    h.set ("calidad_render", 0.0f);   // same as live
    EXPECT_EQ (h.processor->effectiveQualityIndex(), 4);
    h.processor->setNonRealtime (false);
    EXPECT_EQ (h.processor->effectiveQualityIndex(), 4);
}

TEST (ProcessorShell, ProcessingBeforePrepareLeavesAudioUntouched)
{
    ProcessorHarness h;
    // Amplitude 2.0 is far over full scale, so any clipping would show; before prepare the buffer
    // must come back bit for bit unchanged.
    auto buffer = makeSine<float> (2, 256, 1000.0, 2.0);
    const AudioBuffer<float> original (buffer);
    h.run (buffer, 256);
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (buffer.getSample (k, i), original.getSample (k, i));
}
} // namespace krel
