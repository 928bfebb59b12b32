// The processing loop end to end: latency and alignment, chunking, sanitising, DELTA, mono, float/double.
#include "support/ProcessorHarness.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace krel
{
using namespace juce;
using test_signals::makeNoise;
using test_signals::makeSine;

namespace
{
    // Chain latencies of the framework's half-band cascades with integer latency, stages 1..8.
    constexpr int firLatency[] { 0, 65, 82, 92, 96, 98, 99, 100, 100 };
    // Chain latencies for the minimum-phase cascades, indexed the same way: quality 2 with minimum
    // phase adds 7 samples where the linear-phase cascade adds 82.
    constexpr int iirLatency[] { 0, 5, 7, 8, 8, 9, 9, 9, 9 };

    // Fixed part of the reported latency: twice the lookahead, which is 0.75 ms rounded and never
    // under 4 samples, plus 83. At 48 kHz that is 2 * 36 + 83 = 155; at 44.1 kHz 33.075 rounds to
    // 33, giving 149.
    int guardLatency (double rate)
    {
        const int lookahead = 2 * std::max ((int) std::lround (rate * 0.00075), 4);
        return lookahead + 83;
    }
}

//==============================================================================
struct LatencyCase { double rate; int quality; bool minimumPhase; };

class ReportedLatency : public ::testing::TestWithParam<LatencyCase> {};

// The reported latency must equal the guard plus the cascade latency for the chosen stage count:
// at 48 kHz, quality 2, linear phase, that is 155 + 82 = 237. The processor must also report as
// many chain stages as the quality index.
TEST_P (ReportedLatency, IsGuardPlusChain)
{
    const auto c = GetParam();
    ProcessorHarness h;
    h.set ("calidad", (float) c.quality);
    h.set ("fase", c.minimumPhase ? 1.0f : 0.0f);
    h.prepare (c.rate, 512);

    const int chain = (c.minimumPhase ? iirLatency : firLatency)[c.quality];
    EXPECT_EQ (h.processor->getLatencySamples(), guardLatency (c.rate) + chain);
    EXPECT_EQ (h.processor->getCurrentChainStages(), c.quality);
}

static std::vector<LatencyCase> allLatencyCases()
{
    // Every combination of three rates, nine quality indices and two phase settings, 54 cases in
    // all.
    std::vector<LatencyCase> cases;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int q = 0; q <= 8; ++q)
            for (bool mp : { false, true })
                cases.push_back ({ rate, q, mp });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (RatesQualitiesPhases, ReportedLatency, ::testing::ValuesIn (allLatencyCases()));

//==============================================================================
struct QualityPhase { int quality; bool minimumPhase; };

class SettledBypass : public ::testing::TestWithParam<QualityPhase> {};

// Whatever the clipping settings, settled bypass is the sanitised input delayed by the reported latency.
TEST_P (SettledBypass, IsInputDelayedByReportedLatencyBitForBit)
{
    // Ceiling, mode and gain are all set to values that would change the signal, and bypass is on
    // before prepare, so no crossfade is running and only the bypass path can explain the output.
    const auto c = GetParam();
    ProcessorHarness h;
    h.set ("calidad", (float) c.quality);
    h.set ("fase", c.minimumPhase ? 1.0f : 0.0f);
    h.set ("techo", -9.0f);
    h.set ("modo", 2.0f);
    h.set ("ganancia", 6.0f);
    h.set ("bypass", 1.0f);
    h.prepare (48000.0, 480);

    // Noise at 0.9 is finite, so sanitising leaves it as it is and the comparison can be exact.
    auto buffer = makeNoise<double> (2, 9000, 0.9);
    const AudioBuffer<double> input (buffer);
    h.run (buffer, 480);

    const int latency = h.processor->getLatencySamples();
    // Every chain includes the guard, so the latency is positive; the check makes sure the
    // comparison below tests a real shift.
    ASSERT_GT (latency, 0);
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (k, i), i >= latency ? input.getSample (k, i - latency) : 0.0)
                << "channel " << k << " sample " << i;
}

INSTANTIATE_TEST_SUITE_P (Chains, SettledBypass,
                          ::testing::Values (QualityPhase { 0, false }, QualityPhase { 1, false }, QualityPhase { 2, false },
                                             QualityPhase { 2, true }, QualityPhase { 5, true }, QualityPhase { 8, false }));

// A signal well below the ceiling passes the linear-phase chain unchanged but for the reported delay,
// so the dry signal and the processed one line up sample for sample.
TEST (ProcessingLoop, ProcessedSignalLinesUpWithReportedLatency)
{
    for (int quality : { 0, 2, 4 })
    {
        ProcessorHarness h;
        h.set ("calidad", (float) quality);
        h.prepare (48000.0, 512);

        AudioBuffer<double> buffer (2, 8192);
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (k, i, 0.1 * std::sin (0.05 * i + k) + 0.05 * std::sin (0.3 * i));
        const AudioBuffer<double> input (buffer);
        h.run (buffer, 512);

        const int latency = h.processor->getLatencySamples();
        double worst = 0.0;
        for (int k = 0; k < 2; ++k)
            for (int i = latency + 512; i < buffer.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (buffer.getSample (k, i) - input.getSample (k, i - latency)));

        // x1 is exact; the half-band filters and the fractional delay that rounds their latency allow a
        // tiny error in the audio band.
        EXPECT_LT (worst, quality == 0 ? 1.0e-15 : 1.0e-4) << "quality " << quality;
    }
}

TEST (ProcessingLoop, LongHostBlockEqualsPreparedSizeChunks)
{
    // Both renders use identical settings and noise at 1.2 against a -6 dB ceiling, so the clipper
    // is working; only the host block size differs.
    auto render = [] (int hostBlock)
    {
        ProcessorHarness h;
        h.set ("techo", -6.0f);
        h.set ("modo", 3.0f);
        h.prepare (48000.0, 512);
        auto buffer = makeNoise<double> (2, 4096 * 3, 1.2, 7);
        h.run (buffer, hostBlock);
        return buffer;
    };

    const auto chunked = render (512);
    // A 4096-sample host block is eight times the prepared size; the output must match the
    // 512-sample render bit for bit.
    const auto whole = render (4096);
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < chunked.getNumSamples(); ++i)
            ASSERT_EQ (whole.getSample (k, i), chunked.getSample (k, i)) << i;
}

TEST (ProcessingLoop, NonFiniteInputIsProcessedAsZero)
{
    auto render = [] (bool poison)
    {
        ProcessorHarness h;
        h.set ("techo", -3.0f);
        h.prepare (48000.0, 256);
        auto buffer = makeSine<double> (2, 4096, 440.0, 0.9);
        // NaN, +infinity and -infinity go in at three positions, spread over both channels; the
        // reference render puts zeros at the same positions.
        if (poison)
        {
            buffer.setSample (0, 100, std::numeric_limits<double>::quiet_NaN());
            buffer.setSample (1, 101, std::numeric_limits<double>::infinity());
            buffer.setSample (0, 2000, -std::numeric_limits<double>::infinity());
        }
        else
        {
            buffer.setSample (0, 100, 0.0);
            buffer.setSample (1, 101, 0.0);
            buffer.setSample (0, 2000, 0.0);
        }
        h.run (buffer, 256);
        return buffer;
    };

    const auto poisoned = render (true);
    const auto zeroed = render (false);
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 4096; ++i)
        {
            // Every output sample must be finite and must equal the zeroed render exactly, so a
            // non-finite value leaves no trace in the state that follows it.
            ASSERT_TRUE (std::isfinite (poisoned.getSample (k, i)));
            ASSERT_EQ (poisoned.getSample (k, i), zeroed.getSample (k, i));
        }
}

TEST (ProcessingLoop, DeltaOfHardBelowCeilingIsSilenceAndIgnoresGain)
{
    auto render = [] (float ceiling, float gain)
    {
        ProcessorHarness h;
        h.set ("delta", 1.0f);
        h.set ("techo", ceiling);
        h.set ("ganancia", gain);
        h.prepare (48000.0, 512);
        auto buffer = makeSine<double> (2, 8192, 997.0, 0.25);
        h.run (buffer, 512);
        return buffer;
    };

    // A 0.25 sine is about -12 dB, below the 0 dB ceiling; even with 12 dB of gain set, DELTA must
    // give exact silence, not just a small residue.
    const auto quiet = render (0.0f, 12.0f);
    EXPECT_EQ (quiet.getMagnitude (0, quiet.getNumSamples()), 0.0);

    // Over the ceiling DELTA carries what was cut, at the level it was cut: gain has no effect.
    const auto cutPlain = render (-18.0f, 0.0f);
    const auto cutGained = render (-18.0f, 12.0f);
    // At -18 dB the ceiling is about 0.126, so the 0.25 sine is cut by roughly 0.12 at its peaks;
    // this check makes sure the comparison below is not between two silences.
    EXPECT_GT (cutPlain.getMagnitude (0, cutPlain.getNumSamples()), 0.05);
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < cutPlain.getNumSamples(); ++i)
            ASSERT_EQ (cutPlain.getSample (k, i), cutGained.getSample (k, i));
}

TEST (ProcessingLoop, MonoMatchesStereoWithIdenticalChannels)
{
    auto configure = [] (ProcessorHarness& h)
    {
        h.set ("techo", -8.0f);
        h.set ("modo", 1.0f);
        h.prepare (44100.0, 300);
    };

    // One harness built with a single channel and one with two; the mono output must equal the
    // left channel of the stereo output when both stereo channels carry the same noise.
    ProcessorHarness mono (1), stereo (2);
    configure (mono);
    configure (stereo);
    // Confirms the mono harness really gives the processor a single output channel.
    ASSERT_EQ (mono.processor->getTotalNumOutputChannels(), 1);

    auto signal = makeNoise<double> (1, 6000, 1.0, 3);
    AudioBuffer<double> monoBuffer (signal);
    AudioBuffer<double> stereoBuffer (2, 6000);
    stereoBuffer.copyFrom (0, 0, signal, 0, 0, 6000);
    stereoBuffer.copyFrom (1, 0, signal, 0, 0, 6000);

    mono.run (monoBuffer, 300);
    stereo.run (stereoBuffer, 300);

    // Only channel 0 is compared; 6000 samples make twenty 300-sample blocks.
    for (int i = 0; i < 6000; ++i)
        ASSERT_EQ (monoBuffer.getSample (0, i), stereoBuffer.getSample (0, i)) << i;
}

TEST (ProcessingLoop, FloatAndDoublePathsAgree)
{
    auto configure = [] (ProcessorHarness& h)
    {
        h.set ("techo", -4.0f);
        h.set ("modo", 2.0f);
        h.set ("ganancia", 3.0f);
        h.prepare (48000.0, 512);
    };

    ProcessorHarness f, d;
    configure (f);
    configure (d);

    // The noise is made in float and widened into the double buffer, so both paths start from
    // identical values.
    auto source = makeNoise<float> (2, 6000, 1.1, 11);
    AudioBuffer<float> floatBuffer (source);
    AudioBuffer<double> doubleBuffer (2, 6000);
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 6000; ++i)
            doubleBuffer.setSample (k, i, source.getSample (k, i));

    f.run (floatBuffer, 512);
    d.run (doubleBuffer, 512);

    double worst = 0.0;
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 6000; ++i)
            worst = std::max (worst, std::abs ((double) floatBuffer.getSample (k, i) - doubleBuffer.getSample (k, i)));
    // The paths may differ only by float rounding, here at most 1e-6.
    EXPECT_LT (worst, 1.0e-6);
}

TEST (ProcessingLoop, BypassCrossfadesLinearlyOverTenMilliseconds)
{
    constexpr int block = 480, switchAt = 4800, total = 9600;
    const auto input = makeSine<double> (2, total, 1000.0, 0.9);

    auto render = [&] (bool switchBypass)
    {
        ProcessorHarness h;
        h.set ("techo", -12.0f);
        h.prepare (48000.0, block);
        AudioBuffer<double> buffer (input);
        // These two buffers refer to the first and second halves of buffer's memory, so processing
        // them in turn writes the whole output into buffer.
        AudioBuffer<double> first (buffer.getArrayOfWritePointers(), 2, 0, switchAt);
        AudioBuffer<double> second (buffer.getArrayOfWritePointers(), 2, switchAt, total - switchAt);
        h.run (first, block);
        if (switchBypass)
            h.set ("bypass", 1.0f);
        h.run (second, block);
        return std::make_pair (buffer, h.processor->getLatencySamples());
    };

    // The switched render also returns the latency, needed to locate the dry signal that the
    // crossfade moves towards.
    const auto [switched, latency] = render (true);
    // The same render without switching bypass gives the wet signal the crossfade starts from.
    const auto wet = render (false).first;

    for (int k = 0; k < 2; ++k)
        for (int i = switchAt - 10; i < total; ++i)
        {
            // 480 samples is 10 ms at 48 kHz. Mix is 0 up to switchAt - 1, 1/480 at switchAt, 0.5
            // at switchAt + 239 and 1 from switchAt + 479; the ten samples before the switch check
            // that nothing moves early.
            const double mix = std::clamp ((i - switchAt + 1) / 480.0, 0.0, 1.0);
            const double dry = input.getSample (k, i - latency);
            // Linear blend from wet to dry, with dry the input delayed by the latency, as in
            // settled bypass.
            const double expected = wet.getSample (k, i) + (dry - wet.getSample (k, i)) * mix;
            ASSERT_NEAR (switched.getSample (k, i), expected, 1.0e-9) << "sample " << i;
        }
}

// A gain change glides linearly over 20 ms from the old gain to the new one, then holds it, whatever
// the host block size: the loop runs chunks without a glide by a shorter path and must enter and leave
// it on the right sample. At x1 far below the ceiling the output is the delayed input times the gain.
class GainGlide : public ::testing::TestWithParam<int> {};

TEST_P (GainGlide, IsLinearOverTwentyMillisecondsThenHolds)
{
    const int block = GetParam();
    // 960 samples is 20 ms at 48 kHz; the switch at 2000 falls inside a host block for most of the
    // block sizes below.
    constexpr int switchAt = 2000, total = 6000, glide = 960;
    const double from = Decibels::decibelsToGain (-6.0), to = Decibels::decibelsToGain (4.0);
    const auto input = makeSine<double> (2, total, 700.0, 0.1);

    ProcessorHarness h;
    // Quality 0 (x1) and a 0.1 sine far below the ceiling make the output exactly the delayed
    // input times the gain, so the tolerance can be 1e-12.
    h.set ("calidad", 0.0f);
    h.set ("ganancia", -6.0f);
    h.prepare (48000.0, 512);
    AudioBuffer<double> buffer (input);
    AudioBuffer<double> first (buffer.getArrayOfWritePointers(), 2, 0, switchAt);
    AudioBuffer<double> second (buffer.getArrayOfWritePointers(), 2, switchAt, total - switchAt);
    h.run (first, block);
    h.set ("ganancia", 4.0f);
    h.run (second, block);

    const int latency = h.processor->getLatencySamples();
    for (int k = 0; k < 2; ++k)
        for (int i = latency; i < total; ++i)
        {
            // The glide is counted in output samples from the first sample of the second run:
            // progress is 1/960 at switchAt and reaches 1 at switchAt + 959. It multiplies the
            // input from latency samples earlier, so the gain acts on the delayed signal.
            const double progress = std::clamp ((i - switchAt + 1) / (double) glide, 0.0, 1.0);
            const double expected = input.getSample (k, i - latency) * (from + (to - from) * progress);
            ASSERT_NEAR (buffer.getSample (k, i), expected, 1.0e-12) << "channel " << k << ", sample " << i;
        }
}

// Block sizes below, equal to and above the prepared 512, including ones that do not divide it, so
// the glide starts and ends at different points within a chunk.
INSTANTIATE_TEST_SUITE_P (HostBlocks, GainGlide, ::testing::Values (1, 7, 64, 500, 512, 2048));
} // namespace krel
