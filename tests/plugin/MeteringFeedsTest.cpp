// What the editor reads: peaks, the over flag and the peak history, idle while no editor is open.
#include "support/ProcessorHarness.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

namespace krel
{
using namespace juce;
using test_signals::makeSine;

TEST (MeteringFeeds, IdleWhileNoEditorIsOpen)
{
    ProcessorHarness h;
    h.prepare (48000.0, 480);
    auto buffer = makeSine<double> (2, 48000, 1000.0, 0.5);
    h.run (buffer, 480);

    EXPECT_EQ (h.processor->inputPeakDb.load(), -100.0f);
    EXPECT_EQ (h.processor->outputPeakDb.load(), -100.0f);
    PeakHistoryEntry entries[256];
    EXPECT_EQ (h.processor->readPeakHistory (entries, 256), 0);
}

TEST (MeteringFeeds, PeaksAndHistoryWhileMetering)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        ProcessorHarness h;
        h.set ("techo", -6.0f);
        h.prepare (rate, 512);
        h.processor->meteringActive = true;

        const int entrySamples = (int) std::lround (rate * 0.0025);
        const int samples = entrySamples * 200;
        auto buffer = makeSine<double> (2, samples, 1000.0, 0.9, rate);
        h.run (buffer, 512);

        // 0.9 in, clipped to the -6 dB ceiling out.
        EXPECT_NEAR (h.processor->inputPeakDb.exchange (-100.0f), 20.0f * std::log10 (0.9f), 0.1f);
        EXPECT_NEAR (h.processor->outputPeakDb.exchange (-100.0f), -6.0f, 0.15f);

        std::vector<PeakHistoryEntry> all;
        PeakHistoryEntry entries[256];
        for (int n; (n = h.processor->readPeakHistory (entries, 256)) > 0;)
        {
            EXPECT_LE (n, 256);
            all.insert (all.end(), entries, entries + n);
        }
        EXPECT_EQ ((int) all.size(), 200) << rate;

        // Late entries hold the steady signal: input +-0.9, output at most the ceiling.
        const auto& e = all.back();
        EXPECT_NEAR (e.inMax, 0.9f, 0.01f);
        EXPECT_NEAR (e.inMin, -0.9f, 0.01f);
        EXPECT_LE (e.outMax, std::pow (10.0f, -6.0f / 20.0f) * 1.02f);
        EXPECT_GT (e.outMax, 0.4f);
    }
}

TEST (MeteringFeeds, FullHistoryDropsEntriesWithoutHarm)
{
    ProcessorHarness h;
    h.prepare (48000.0, 512);
    h.processor->meteringActive = true;
    auto buffer = makeSine<double> (2, 48000 * 12, 200.0, 0.3);
    h.run (buffer, 512);

    int total = 0;
    PeakHistoryEntry entries[256];
    for (int n; (n = h.processor->readPeakHistory (entries, 256)) > 0;)
        total += n;
    EXPECT_EQ (total, KrelAudioProcessor::peakHistorySize - 1);
}

TEST (MeteringFeeds, OverFlagOnlyWithoutDelta)
{
    // Dropping the ceiling by 24 dB under a full-scale signal overshoots for a moment while the clipper
    // glides down; the flag reports it, but never while DELTA plays what was cut.
    for (bool deltaOn : { false, true })
    {
        ProcessorHarness h;
        h.set ("delta", deltaOn ? 1.0f : 0.0f);
        h.prepare (48000.0, 512);
        h.processor->meteringActive = true;

        auto warm = makeSine<double> (2, 4096, 500.0, 0.99);
        h.run (warm, 512);
        h.processor->overCeiling = false;

        h.set ("techo", -24.0f);
        auto buffer = makeSine<double> (2, 4096, 500.0, 0.99);
        h.run (buffer, 512);
        EXPECT_EQ (h.processor->overCeiling.exchange (false), ! deltaOn);
    }
}
} // namespace krel
