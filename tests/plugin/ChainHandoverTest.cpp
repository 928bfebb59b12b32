// Quality and DELTA changes while audio runs: the audio thread asks, the message thread builds, the new
// chain settles alongside the old one, the swap happens at silence, and the output never steps or bursts.
#include "support/AllocationCounter.h"
#include "support/MessageLoop.h"
#include "support/ProcessorHarness.h"

#include "dsp/HalfBandDesigns.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <thread>

namespace krel
{
using namespace juce;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    constexpr double amplitude = 0.5;
    constexpr double frequency = 997.0;

    // Streams a steady sine through the processor block by block, pumping the message loop in between,
    // as a host's audio callback and its message thread would interleave.
    struct Stream
    {
        ProcessorHarness& h;
        std::vector<double> left;
        long long position = 0;

        AudioBuffer<double> nextBlock()
        {
            AudioBuffer<double> b (2, block);
            for (int i = 0; i < block; ++i, ++position)
                for (int k = 0; k < 2; ++k)
                    b.setSample (k, i, amplitude * std::sin (MathConstants<double>::twoPi * frequency * (double) position / rate + k));
            return b;
        }

        void run (int blocks)
        {
            for (int n = 0; n < blocks; ++n)
            {
                auto b = nextBlock();
                h.run (b, block);
                left.insert (left.end(), b.getReadPointer (0), b.getReadPointer (0) + block);
                pumpMessagesFor (1);
            }
        }
    };

    double largestStep (const std::vector<double>& x, size_t from)
    {
        double worst = 0.0;
        for (size_t i = std::max<size_t> (from, 1); i < x.size(); ++i)
            worst = std::max (worst, std::abs (x[i] - x[i - 1]));
        return worst;
    }

    // A steady sine moves at most A * 2 pi f / fs per sample; a 5 ms fade adds at most A / 240. A click
    // (audio returning as a step) would be a jump of a sizeable fraction of A.
    constexpr double allowedStep = amplitude * MathConstants<double>::twoPi * frequency / rate * 1.05 + amplitude / 240.0;

    size_t longestSilence (const std::vector<double>& x, size_t from)
    {
        size_t best = 0, run = 0;
        for (size_t i = from; i < x.size(); ++i)
        {
            run = x[i] == 0.0 ? run + 1 : 0;
            best = std::max (best, run);
        }
        return best;
    }
}

TEST (ChainHandover, QualityChangeFadesSwapsAtSilenceAndReportsLatency)
{
    ProcessorHarness h;
    h.prepare (rate, block);
    Stream stream { h };
    stream.run (40);
    const auto before = stream.left.size();
    const int oldLatency = h.processor->getLatencySamples();

    h.set ("calidad", 4.0f);   // x16
    stream.run (80);

    EXPECT_EQ (h.processor->getCurrentChainStages(), 4);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return h.processor->getLatencySamples() != oldLatency; }));
    EXPECT_EQ (h.processor->getLatencySamples(), h.processor->getLatencyTarget());
    EXPECT_EQ (h.processor->getLatencySamples(), 72 + 83 + 96);

    // The output went silent around the swap and came back without a step.
    EXPECT_GE (longestSilence (stream.left, before), 50u);
    EXPECT_LE (largestStep (stream.left, before), allowedStep);
    EXPECT_GT (std::abs (stream.left.back()) + std::abs (stream.left[stream.left.size() - 10]), 0.0);
}

TEST (ChainHandover, DeltaToggleFadesWithoutStep)
{
    ProcessorHarness h;
    h.set ("techo", -3.0f);
    h.prepare (rate, block);
    Stream stream { h };
    stream.run (40);
    const auto before = stream.left.size();

    h.set ("delta", 1.0f);
    stream.run (40);
    h.set ("delta", 0.0f);
    stream.run (40);

    EXPECT_GE (longestSilence (stream.left, before), 50u);
    EXPECT_LE (largestStep (stream.left, before), allowedStep);
}

TEST (ChainHandover, TwoQuickChangesEndOnTheLastChoice)
{
    ProcessorHarness h;
    h.prepare (rate, block);
    Stream stream { h };
    stream.run (4);

    h.set ("calidad", 3.0f);
    stream.run (1);            // x8 requested
    h.set ("fase", 1.0f);
    h.set ("calidad", 6.0f);   // then x64 minimum phase, before x8 could arrive
    stream.run (60);

    EXPECT_EQ (h.processor->getCurrentChainStages(), 6);
    EXPECT_TRUE (h.processor->getCurrentChainMinimumPhase());
    EXPECT_FALSE (h.processor->isChainSwapPending());
}

TEST (ChainHandover, RenderQualityOnlyWhenOffline)
{
    ProcessorHarness h;
    h.set ("calidad_render", 6.0f);   // x32
    h.prepare (rate, block);
    Stream stream { h };
    stream.run (30);
    EXPECT_EQ (h.processor->getCurrentChainStages(), 2);
    EXPECT_EQ (h.processor->getSwitchFade(), 1.0);

    h.processor->setNonRealtime (true);
    stream.run (30);
    EXPECT_EQ (h.processor->getCurrentChainStages(), 5);

    // A host that goes offline before preparing renders at the render quality from the first sample.
    ProcessorHarness offline;
    offline.set ("calidad_render", 6.0f);
    offline.processor->setNonRealtime (true);
    offline.prepare (rate, block);
    EXPECT_EQ (offline.processor->getCurrentChainStages(), 5);
}

TEST (ChainHandover, ChainBuiltForAnEarlierPreparationIsNeverUsed)
{
    ProcessorHarness h;
    h.prepare (rate, block);
    Stream stream { h };
    stream.run (2);

    h.set ("calidad", 4.0f);
    stream.run (1);                      // request x16
    h.processor->runPendingUpdate();     // built for this preparation, now pending
    ASSERT_TRUE (h.processor->isChainSwapPending());

    h.prepare (96000.0, block);          // the pending chain is now stale
    EXPECT_FALSE (h.processor->isChainSwapPending());
    EXPECT_EQ (h.processor->getCurrentChainStages(), 4);
    EXPECT_EQ (h.processor->getCurrentChainGeneration(), h.processor->getPrepareGeneration());
    EXPECT_EQ (h.processor->getLatencySamples(), 144 + 83 + 96);
}

// A swap in either phase, from a settled stream. Across it the output may only be the old chain's
// settled output fading out and the new chain's fading in: one gain on both channels, per sample.
// Whatever such a gain cannot explain is a burst (a chain's start-up ringing), and it must stay under
// the level the chains' stop bands let through: their attenuation below the input's peak.
struct Swap
{
    int fromQuality;
    bool fromMinimumPhase;
    int toQuality;
    bool toMinimumPhase;
};

void PrintTo (const Swap& s, std::ostream* os)
{
    const auto name = [] (int quality, bool minimumPhase) { return "x" + std::to_string (1 << quality) + (minimumPhase ? " minimum" : " linear"); };
    *os << name (s.fromQuality, s.fromMinimumPhase) << " to " << name (s.toQuality, s.toMinimumPhase);
}

class ChainHandoverSwap : public ::testing::TestWithParam<std::tuple<Swap, bool>>
{
protected:
    static constexpr double swapRate = 44100.0;
    static constexpr double sineAmplitude = 0.25;   // -12 dBFS: the clipper and the guard pass it unchanged
    static constexpr int blocks = 100, changeBlock = 40, silentFrom = 32;
    static inline const double stopBandLevel = sineAmplitude * std::pow (10.0, HalfBandDesigns::attenuation / 20.0);

    using Recording = std::array<std::vector<double>, 2>;

    // The sine, or the sine until a few blocks before the change and silence from there on.
    static AudioBuffer<double> inputBlock (int index, bool silentAtSwap)
    {
        AudioBuffer<double> b (2, block);
        b.clear();
        if (! (silentAtSwap && index >= silentFrom))
            for (int i = 0; i < block; ++i)
                for (int k = 0; k < 2; ++k)
                {
                    const double n = (double) (index * block + i);
                    b.setSample (k, i, sineAmplitude * std::sin (MathConstants<double>::twoPi * frequency * n / swapRate + k));
                }
        return b;
    }

    // The whole stream through a processor set to `from`, switched to `to` at changeBlock.
    static Recording render (int fromQuality, bool fromMinimumPhase, int toQuality, bool toMinimumPhase, bool silentAtSwap)
    {
        ProcessorHarness h;
        h.set ("calidad", (float) fromQuality);
        h.set ("fase", fromMinimumPhase ? 1.0f : 0.0f);
        h.prepare (swapRate, block);

        Recording out;
        for (int n = 0; n < blocks; ++n)
        {
            if (n == changeBlock)
            {
                h.set ("calidad", (float) toQuality);
                h.set ("fase", toMinimumPhase ? 1.0f : 0.0f);
            }
            auto b = inputBlock (n, silentAtSwap);
            h.run (b, block);
            for (int k = 0; k < 2; ++k)
                out[(size_t) k].insert (out[(size_t) k].end(), b.getReadPointer (k), b.getReadPointer (k) + block);
            h.processor->runPendingUpdate();
        }

        EXPECT_EQ (h.processor->getCurrentChainStages(), toQuality);
        EXPECT_EQ (h.processor->getCurrentChainMinimumPhase(), toMinimumPhase);
        return out;
    }

    // The largest part of the output that a fade of `before` (up to the silent gap the swap sits in)
    // and of `after` (from the gap on) does not explain.
    static double largestBurst (const Recording& out, const Recording& before, const Recording& after)
    {
        const auto& left = out[0];
        const size_t change = (size_t) (changeBlock * block);
        size_t gapStart = change, bestRun = 0, run = 0;
        for (size_t i = change; i < left.size(); ++i)
        {
            run = left[i] == 0.0 && out[1][i] == 0.0 ? run + 1 : 0;
            if (run > bestRun)
            {
                bestRun = run;
                gapStart = i + 1 - run;
            }
        }

        double worst = 0.0;
        for (size_t i = 0; i < left.size(); ++i)
        {
            const auto& reference = i < gapStart ? before : after;
            const double r[2] { reference[0][i], reference[1][i] };
            const double o[2] { out[0][i], out[1][i] };
            const double power = r[0] * r[0] + r[1] * r[1];
            const double gain = power > 0.0 ? std::clamp ((o[0] * r[0] + o[1] * r[1]) / power, 0.0, 1.0) : 0.0;
            for (int k = 0; k < 2; ++k)
                worst = std::max (worst, std::abs (o[k] - gain * r[k]));
        }
        return worst;
    }
};

TEST_P (ChainHandoverSwap, NoBurstAboveTheStopBandLevel)
{
    const auto [swap, silentAtSwap] = GetParam();

    const auto before = render (swap.fromQuality, swap.fromMinimumPhase, swap.fromQuality, swap.fromMinimumPhase, silentAtSwap);
    const auto after = render (swap.toQuality, swap.toMinimumPhase, swap.toQuality, swap.toMinimumPhase, silentAtSwap);
    const auto out = render (swap.fromQuality, swap.fromMinimumPhase, swap.toQuality, swap.toMinimumPhase, silentAtSwap);

    const double burst = largestBurst (out, before, after);
    EXPECT_LE (burst, stopBandLevel) << "burst " << 20.0 * std::log10 (burst / sineAmplitude) << " dB from the sine's peak";

    // The handover is over by the end: the new chain alone, at full gain.
    double lastBlockDifference = 0.0;
    for (size_t i = out[0].size() - (size_t) block; i < out[0].size(); ++i)
        for (size_t k = 0; k < 2; ++k)
            lastBlockDifference = std::max (lastBlockDifference, std::abs (out[k][i] - after[k][i]));
    EXPECT_LE (lastBlockDifference, stopBandLevel);
}

INSTANTIATE_TEST_SUITE_P (ChainHandoverPhases, ChainHandoverSwap,
    ::testing::Combine (::testing::Values (Swap { 2, false, 2, true },    // linear to minimum phase
                                           Swap { 3, true, 1, false },    // minimum to linear phase
                                           Swap { 1, true, 4, true },     // minimum phase, other quality
                                           Swap { 1, false, 4, false },   // linear phase, other quality
                                           Swap { 0, false, 3, true },    // from no oversampling
                                           Swap { 5, true, 0, false }),   // to no oversampling
                        ::testing::Bool()));   // a sine across the swap, or silence

// The message thread builds while the audio thread keeps re-preparing and processing: whatever the
// interleaving, the chain in use always belongs to the latest preparation. Run under ThreadSanitizer too.
TEST (ChainHandoverThread, ConcurrentBuildsAndPreparations)
{
    ProcessorHarness h;
    h.prepare (rate, block);

    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        MidiBuffer midi;
        AudioBuffer<double> b (2, block);
        for (int round = 0; round < 30; ++round)
        {
            h.processor->prepareToPlay (round % 2 == 0 ? 48000.0 : 44100.0, block);
            for (int n = 0; n < 20; ++n)
            {
                if (n == 3)
                    h.set ("calidad", (float) (round % 5));
                b.clear();
                b.setSample (0, 0, 0.5);
                h.processor->processBlock (b, midi);
                if (h.processor->getCurrentChainGeneration() != h.processor->getPrepareGeneration())
                    ADD_FAILURE() << "stale chain in use";
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        }
        done = true;
    });

    while (! done)
        h.processor->runPendingUpdate();
    audio.join();
    h.processor->runPendingUpdate();
}

TEST (AudioThread, ProcessBlockNeverAllocates)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is off under sanitizers";

    ProcessorHarness h;
    h.prepare (rate, block);
    h.processor->meteringActive = true;
    Stream stream { h };

    long long allocations = 0;
    auto processCounted = [&] (int blocks)
    {
        for (int n = 0; n < blocks; ++n)
        {
            auto b = stream.nextBlock();
            AudioBuffer<float> f (2, block);
            for (int k = 0; k < 2; ++k)
                for (int i = 0; i < block; ++i)
                    f.setSample (k, i, (float) b.getSample (k, i) * 2.0f);
            MidiBuffer midi;
            {
                AllocationCounter::Scope scope;
                h.processor->processBlock (b, midi);
                h.processor->processBlock (f, midi);
                allocations += scope.allocations();
            }
            h.processor->runPendingUpdate();
            PeakHistoryEntry entries[256];
            while (h.processor->readPeakHistory (entries, 256) > 0) {}
        }
    };

    processCounted (10);
    h.set ("techo", -12.0f);  h.set ("modo", 2.0f);  h.set ("suavidad", 10.0f);  h.set ("ganancia", 6.0f);
    processCounted (10);
    h.set ("calidad", 0.0f);
    processCounted (30);
    EXPECT_EQ (h.processor->getCurrentChainStages(), 0);
    h.set ("delta", 1.0f);
    processCounted (20);
    h.set ("bypass", 1.0f);  h.set ("fase", 1.0f);  h.set ("calidad", 3.0f);
    processCounted (30);
    EXPECT_EQ (h.processor->getCurrentChainStages(), 3);

    EXPECT_EQ (allocations, 0);
}
} // namespace krel
