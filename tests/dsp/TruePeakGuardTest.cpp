/*
 * Runs TruePeakGuard on synthetic stereo programmes and checks it against an independent
 * sinc-upsampling true-peak meter. The helpers build reproducible multi-tone signals and clipped,
 * re-band-limited overshoots scaled to a chosen true peak over the ceiling. run() feeds the guard
 * one pair at a time and records, for each output sample, the gain, band gain and plain-delay flag
 * read just after that call. The suites cover the guard's delay geometry, exact pass-through below
 * the ceiling and in delta mode, limiting accuracy, gain recovery, the return to a bit-exact
 * delay, and block calls that must match pair-at-a-time output bit for bit.
 */
#include "dsp/CpuFeatures.h"
#include "dsp/NyquistBandSplitter.h"
#include "dsp/TruePeakGuard.h"
#include "support/Levels.h"
#include "support/SincUpsampler.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <random>
#include <vector>

namespace krel
{
namespace
{
using test_levels::fromDb;
using test_signals::pi;
using test_signals::sine;

// Sample peak only: the largest absolute sample value, 0 for an empty vector. Inter-sample peaks
// are measured with sinc_upsampler instead.
double peakOf (const std::vector<double>& x)
{
    double peak = 0.0;
    for (double v : x)
        peak = std::max (peak, std::abs (v));
    return peak;
}

void scale (std::vector<double>& x, double factor)
{
    for (double& v : x)
        v *= factor;
}

// `a` is taken by value, so the caller's first vector is left untouched and the joined copy is
// returned.
std::vector<double> concatenated (std::vector<double> a, const std::vector<double>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// Sum of random tones up to maxFrequency, normalised to a sample peak of 1. Reproducible.
std::vector<double> multiTone (double sampleRate, std::size_t length, unsigned seed, double maxFrequency)
{
    auto sum = test_signals::randomToneSum (sampleRate, length, seed, 10, 40.0, maxFrequency);
    // After this the sample peak is exactly 1, so callers can set a level by scaling with a plain
    // factor.
    scale (sum, 1.0 / peakOf (sum));
    return sum;
}

// Zero-phase windowed-sinc low-pass, cutoff as a fraction of the sample rate.
std::vector<double> lowPassed (const std::vector<double>& x, double cutoff)
{
    // 127 taps, centred on i = 0.
    constexpr int half = 63;
    std::vector<double> taps (2 * half + 1);
    double sum = 0.0;
    for (int i = -half; i <= half; ++i)
    {
        // Blackman window; with (half + 1) in the denominator it reaches zero at i = ±64, just
        // outside the taps, so the outermost taps are small but not zero.
        const double window = 0.42 + 0.5 * std::cos (pi * i / (half + 1)) + 0.08 * std::cos (2.0 * pi * i / (half + 1));
        // At i = 0 the sinc takes its limit 2 * cutoff, e.g. 0.9 for a cutoff of 0.45.
        const double sinc = i == 0 ? 2.0 * cutoff : std::sin (2.0 * pi * cutoff * i) / (pi * i);
        taps[static_cast<std::size_t> (i + half)] = window * sinc;
        // Dividing every tap by this sum later gives the filter a DC gain of exactly 1.
        sum += window * sinc;
    }
    std::vector<double> y (x.size(), 0.0);
    for (std::size_t n = 0; n < x.size(); ++n)
        for (int i = -half; i <= half; ++i)
        {
            // Taps are symmetric in i, so the output is not delayed; samples outside the signal
            // count as zero, which tapers the first and last 63 outputs.
            const auto index = static_cast<std::ptrdiff_t> (n) - i;
            if (index >= 0 && index < static_cast<std::ptrdiff_t> (x.size()))
                y[n] += taps[static_cast<std::size_t> (i + half)] / sum * x[static_cast<std::size_t> (index)];
        }
    return y;
}

// 5 ms raised-cosine fades at both ends: an abrupt start or stop would itself have
// inter-sample peaks in the reference measurement.
void fadeEnds (std::vector<double>& x, double sampleRate)
{
    // 5 ms, capped at half the length so the two fades never overlap; 240 samples at 48000 Hz.
    const auto fade = std::min (x.size() / 2, static_cast<std::size_t> (0.005 * sampleRate));
    for (std::size_t n = 0; n < fade; ++n)
    {
        // Rises from 0 at n = 0 towards 1; the same gain is applied mirrored at the end.
        const double gain = 0.5 - 0.5 * std::cos (pi * static_cast<double> (n) / static_cast<double> (fade));
        x[n] *= gain;
        x[x.size() - 1 - n] *= gain;
    }
}

// What reaches the guard in the product: a hard-clipped signal, band-limited again, whose
// true peak is `overshootDb` above the ceiling (measured with the independent reference).
std::vector<double> clippedOvershoot (double sampleRate, std::size_t length, unsigned seed, double ceilingDb, double overshootDb)
{
    // Content kept well below the rate: 6000 Hz at 44.1 kHz and up, 1600 Hz at 8000 Hz, 200 Hz at
    // 1000 Hz.
    auto x = multiTone (sampleRate, length, seed, std::min (6000.0, 0.2 * sampleRate));
    for (double& v : x)
        v = std::clamp (3.0 * v, -1.0, 1.0);
    x = lowPassed (x, 0.45);
    fadeEnds (x, sampleRate);
    // Scaling comes after the fades, so the measured true peak is that of the final signal,
    // landing exactly overshootDb above the ceiling.
    scale (x, fromDb (ceilingDb + overshootDb) / sinc_upsampler::truePeak (x));
    return x;
}

struct Stereo
{
    std::vector<double> left, right;
};

// Per-sample records, each vector the same length as the output and indexed by output sample.
struct GuardRun
{
    Stereo output;
    std::vector<double> gains, bandGains;
    // One entry per sample, 1 while the guard reports its plain-delay path; counted with
    // std::count below.
    std::vector<char> plainDelay;
};

// Processes in place, one pair per call; each getter is read straight after its call, so entry n
// describes output sample n. `delta` is passed through unchanged for every sample.
GuardRun run (TruePeakGuard& guard, const Stereo& input, bool delta = false)
{
    GuardRun result;
    const auto length = input.left.size();
    result.output.left.resize (length);
    result.output.right.resize (length);
    for (std::size_t n = 0; n < length; ++n)
    {
        double left = input.left[n], right = input.right[n];
        guard.process (left, right, delta);
        result.output.left[n] = left;
        result.output.right[n] = right;
        result.gains.push_back (guard.getLastGain());
        result.bandGains.push_back (guard.getLastBandGain());
        result.plainDelay.push_back (guard.isPlainDelay() ? 1 : 0);
    }
    return result;
}

int latencyOf (const TruePeakGuard& guard)
{
    // The guard's total latency; for the table below, 72 + 83 = 155 samples at 48000 Hz.
    return guard.maxLookahead() + guard.guardDetectorDelay();
}

// Index of the last output sample that differs from the input delayed by the guard's latency,
// or -1 when all match bit for bit.
std::ptrdiff_t lastMismatch (const std::vector<double>& input, const std::vector<double>& output, int latency)
{
    // Searches from the end so the result is the last mismatch; the first `latency` outputs are
    // expected to be 0, before any input could have arrived.
    for (auto n = static_cast<std::ptrdiff_t> (output.size()) - 1; n >= 0; --n)
    {
        const double expected = n >= latency ? input[static_cast<std::size_t> (n - latency)] : 0.0;
        if (output[static_cast<std::size_t> (n)] != expected)
            return n;
    }
    return -1;
}

void expectExactDelay (const Stereo& input, const Stereo& output, int latency)
{
    EXPECT_EQ (lastMismatch (input.left, output.left, latency), -1);
    EXPECT_EQ (lastMismatch (input.right, output.right, latency), -1);
}

// ---------------------------------------------------------------------------------------------

TEST (SincUpsamplerReference, ReadsSinesAtTheirAmplitude)
{
    // The guard tests below trust this meter, so it must itself be right to a few hundredths of a dB.
    for (const double frequencyFraction : { 0.25, 0.1, 0.37, 0.45 })
    {
        SCOPED_TRACE (frequencyFraction);
        const auto x = sine (1.0, frequencyFraction, pi / 4.0, 0.5, 4000);
        // The window 1000 to 3000 skips both ends of the abruptly started sine; 20 log10 (0.5) is
        // about -6.02 dB.
        EXPECT_NEAR (sinc_upsampler::truePeakDb (x, 1000, 3000), 20.0 * std::log10 (0.5), 0.04);
    }
    // Silence reads as the -100 dB floor rather than minus infinity.
    EXPECT_EQ (sinc_upsampler::truePeakDb (std::vector<double> (100, 0.0)), -100.0);
}

struct Geometry
{
    double sampleRate;
    int lookahead, detectorDelay;
};

std::ostream& operator<< (std::ostream& os, const Geometry& g)
{
    return os << g.sampleRate << " Hz";
}

class GuardGeometry : public ::testing::TestWithParam<Geometry>
{
};

TEST_P (GuardGeometry, LookaheadDetectorDelayAndLatency)
{
    // The table has the detector delay at 83 at every rate and the lookahead growing with it: 72
    // at 48000 Hz, 144 at 96000 Hz, but 8 at 1000 Hz.
    const auto g = GetParam();
    TruePeakGuard guard;
    guard.prepare (g.sampleRate);
    guard.configure (-1.0);
    EXPECT_EQ (guard.maxLookahead(), g.lookahead);
    EXPECT_EQ (guard.guardDetectorDelay(), g.detectorDelay);

    // The audio itself is delayed by exactly their sum.
    Stereo impulses { std::vector<double> (1200, 0.0), std::vector<double> (1200, 0.0) };
    // Different positions and signs per channel, so a swapped or differently delayed channel would
    // show as a mismatch.
    impulses.left[5] = 0.9;
    impulses.right[17] = -0.4;
    // Delta mode on, which this test still expects to be a plain delay of the impulses.
    const auto result = run (guard, impulses, true);
    expectExactDelay (impulses, result.output, g.lookahead + g.detectorDelay);
}

INSTANTIATE_TEST_SUITE_P (Rates, GuardGeometry,
                          ::testing::Values (Geometry { 1000.0, 8, 83 }, Geometry { 8000.0, 12, 83 },
                                             Geometry { 44100.0, 66, 83 }, Geometry { 48000.0, 72, 83 },
                                             Geometry { 96000.0, 144, 83 }, Geometry { 192000.0, 288, 83 }));

// ---------------------------------------------------------------------------------------------

struct RateAndCeiling
{
    double sampleRate, ceilingDb;
};

std::ostream& operator<< (std::ostream& os, const RateAndCeiling& c)
{
    return os << c.sampleRate << " Hz, ceiling " << c.ceilingDb << " dB";
}

class GuardPassThrough : public ::testing::TestWithParam<RateAndCeiling>
{
protected:
    void SetUp() override
    {
        guard.prepare (GetParam().sampleRate);
        guard.configure (GetParam().ceilingDb);
    }

    // At least 4000 samples, else 0.3 s: 4000 at 1000 Hz, 14400 at 48000 Hz.
    std::size_t length() const { return static_cast<std::size_t> (std::max (4000.0, 0.3 * GetParam().sampleRate)); }

    Stereo multiToneAt (double peakRelativeToCeiling) const
    {
        const double rate = GetParam().sampleRate;
        Stereo s { multiTone (rate, length(), 21, 0.4 * rate), multiTone (rate, length(), 22, 0.4 * rate) };
        // A sample-peak level relative to the ceiling, since multiTone normalises the sample peak
        // to 1.
        const double level = peakRelativeToCeiling * fromDb (GetParam().ceilingDb);
        scale (s.left, level);
        scale (s.right, level);
        return s;
    }

    TruePeakGuard guard;
};

TEST_P (GuardPassThrough, QuietSignalIsAnExactDelayOnThePlainPath)
{
    // 0.39 of the ceiling, just below the 0.398 (about -8 dB) tail level that GuardReturnToExact
    // expects to end on the plain path.
    const auto input = multiToneAt (0.39);
    const auto result = run (guard, input);
    expectExactDelay (input, result.output, latencyOf (guard));
    EXPECT_TRUE (guard.isPlainDelay());
}

TEST_P (GuardPassThrough, SignalBelowTheCeilingIsAnExactDelayWhileWatched)
{
    // Too loud for the plain path, but never over: the limiting path must not touch it.
    const auto input = multiToneAt (0.7);
    const auto result = run (guard, input);
    expectExactDelay (input, result.output, latencyOf (guard));
    const auto plainSamples = std::count (result.plainDelay.begin(), result.plainDelay.end(), 1);
    // Fewer than half the samples on the plain path shows the limiting path really handled this
    // input.
    EXPECT_LT (plainSamples, static_cast<std::ptrdiff_t> (input.left.size() / 2)) << "mostly on the limiting path";
}

TEST_P (GuardPassThrough, DeltaIsAnExactDelayEvenFarOverTheCeiling)
{
    const double rate = GetParam().sampleRate;
    // 6 dB over on the left and 2 dB on the right; in delta mode the output must still be the
    // delayed input.
    Stereo input { clippedOvershoot (rate, length(), 31, GetParam().ceilingDb, 6.0),
                   clippedOvershoot (rate, length(), 32, GetParam().ceilingDb, 2.0) };
    const auto result = run (guard, input, true);
    expectExactDelay (input, result.output, latencyOf (guard));
}

TEST_P (GuardPassThrough, ResetForgetsEarlierAudioAndGain)
{
    const double rate = GetParam().sampleRate;
    // Loud, overshooting audio first, so that reset() has both history and reduced gain to
    // discard; configure() is called again after reset() before the clean run.
    run (guard, { clippedOvershoot (rate, length(), 41, GetParam().ceilingDb, 3.0),
                  clippedOvershoot (rate, length(), 42, GetParam().ceilingDb, 3.0) });
    guard.reset();
    guard.configure (GetParam().ceilingDb);
    const auto input = multiToneAt (0.7);
    expectExactDelay (input, run (guard, input).output, latencyOf (guard));
}

INSTANTIATE_TEST_SUITE_P (RatesAndCeilings, GuardPassThrough,
                          ::testing::Values (RateAndCeiling { 1000.0, 0.0 }, RateAndCeiling { 8000.0, -3.0 },
                                             RateAndCeiling { 44100.0, -0.1 }, RateAndCeiling { 48000.0, -1.0 },
                                             RateAndCeiling { 48000.0, -12.0 }, RateAndCeiling { 96000.0, -0.5 },
                                             RateAndCeiling { 192000.0, -1.0 }, RateAndCeiling { 192000.0, 0.0 }));

// ---------------------------------------------------------------------------------------------

class GuardLimiting : public ::testing::TestWithParam<RateAndCeiling>
{
protected:
    void SetUp() override
    {
        guard.prepare (rate());
        guard.configure (ceilingDb());
    }

    double rate() const { return GetParam().sampleRate; }
    double ceilingDb() const { return GetParam().ceilingDb; }
    double ceiling() const { return fromDb (ceilingDb()); }
    // Rounded to the nearest sample, e.g. 0.01 s at 44100 Hz is 441 samples.
    std::size_t seconds (double s) const { return static_cast<std::size_t> (std::lround (s * rate())); }

    TruePeakGuard guard;
};

TEST_P (GuardLimiting, HalfDecibelInterSampleOvershootIsHeldAtTheCeiling)
{
    // Followed by silence, so everything comes out of the delay line.
    const std::vector<double> flush (seconds (0.01), 0.0);
    // The 10 ms of silence is longer than the latency at every rate here (288 + 83 at 192 kHz
    // against 1920 samples), so the whole overshoot leaves the delay line.
    Stereo input { concatenated (clippedOvershoot (rate(), seconds (0.4), 51, ceilingDb(), 0.5), flush),
                   concatenated (clippedOvershoot (rate(), seconds (0.4), 52, ceilingDb(), 0.5), flush) };
    std::printf ("[          ] sample peak %+.2f dB above the ceiling, true peak %+.2f dB\n",
                 20.0 * std::log10 (peakOf (input.left)) - ceilingDb(), sinc_upsampler::truePeakDb (input.left) - ceilingDb());

    const auto result = run (guard, input);

    const double leftDb = sinc_upsampler::truePeakDb (result.output.left);
    const double rightDb = sinc_upsampler::truePeakDb (result.output.right);
    std::printf ("[          ] output true peaks %+.3f / %+.3f dB above the ceiling\n", leftDb - ceilingDb(), rightDb - ceilingDb());
    // 0.1 dB allowed above the ceiling, as read by the reference meter.
    EXPECT_LE (leftDb, ceilingDb() + 0.1);
    EXPECT_LE (rightDb, ceilingDb() + 0.1);
    // Held, not crushed: the deepest gain is about what the worst overshoot needs.
    EXPECT_GE (*std::min_element (result.gains.begin(), result.gains.end()), fromDb (-0.8));
}

TEST_P (GuardLimiting, BothChannelsAlwaysGetTheSameGain)
{
    // Only one channel needs reduction at a time; the other must follow it.
    const auto half = seconds (0.2);
    // Left is loud then quiet, right quiet then loud, so each half has one channel that never
    // needs reduction.
    const auto loud = clippedOvershoot (rate(), half, 61, ceilingDb(), 2.0);
    auto quiet = multiTone (rate(), half, 62, 0.3 * rate());
    scale (quiet, 0.5 * ceiling());
    Stereo input { concatenated (loud, quiet), concatenated (quiet, loud) };

    const auto result = run (guard, input);
    const auto latency = static_cast<std::size_t> (latencyOf (guard));
    // Each output sample is the delayed input with the same band share taken out and the same
    // gain applied on both sides.
    NyquistBandSplitter splitter;
    // The splitter needs history back to the latency plus its own half length; the extra 1 is a
    // margin on that.
    splitter.prepare (latencyOf (guard) + NyquistBandSplitter::halfLength + 1);
    for (std::size_t n = 0; n < input.left.size(); ++n)
    {
        splitter.write (input.left[n], input.right[n]);
        if (n < latency)
            continue;
        double band[2];
        // Band values recomputed for the input sample that the guard is outputting now, latency
        // samples old.
        splitter.bandAt (latencyOf (guard), band[0], band[1]);
        // 1 - band gain is the share of the band taken out; a band gain of 1 leaves the delayed
        // input whole.
        const double cut = 1.0 - result.bandGains[n];
        // Exact equality: the shared band cut and shared gain must reproduce the guard's output
        // bit for bit on both channels.
        ASSERT_EQ (result.output.left[n], (input.left[n - latency] - cut * band[0]) * result.gains[n]) << n;
        ASSERT_EQ (result.output.right[n], (input.right[n - latency] - cut * band[1]) * result.gains[n]) << n;
    }
    // Each half, the channel that never goes over is reduced along with the other one.
    const auto deepestIn = [&] (std::size_t from, std::size_t to)
    { return *std::min_element (result.gains.begin() + static_cast<std::ptrdiff_t> (from), result.gains.begin() + static_cast<std::ptrdiff_t> (to)); };
    // The windows are shifted by the latency because gains are recorded at output time.
    EXPECT_LT (deepestIn (latency, half + latency), fromDb (-1.0));
    EXPECT_LT (deepestIn (half + latency, input.left.size()), fromDb (-1.0));
}

TEST_P (GuardLimiting, GainRecoversWithA50MillisecondTimeConstant)
{
    // 6 dB too loud for 100 ms, then a steady tone that needs nothing and is not quiet.
    const auto loudLength = seconds (0.1);
    auto tone = sine (rate(), 1000.0, 0.0, 1.0, seconds (0.7));
    for (std::size_t n = 0; n < tone.size(); ++n)
        tone[n] *= (n < loudLength ? 2.0 : 0.5) * ceiling();
    const auto result = run (guard, { tone, tone });

    // 2 x ceiling is about 6.02 dB over, so the gain must already sit below -5.5 dB as the loud
    // part ends.
    ASSERT_LT (result.gains[loudLength], fromDb (-5.5));
    // Once the loud part has left the sliding minimum and both averages, 1 - gain decays purely
    // exponentially.
    const auto settled = loudLength + static_cast<std::size_t> (3 * guard.maxLookahead() + guard.guardDetectorDelay() + 10);
    const auto first = settled, second = settled + seconds (0.2);
    // With 1 - gain proportional to exp (-t / tau), tau = Δt / ln (ratio); over 0.2 s a 50 ms
    // constant gives a ratio of e^4, about 54.6. The tolerance is 0.5 %, 0.25 ms.
    const double measuredTau = static_cast<double> (second - first) / rate()
                             / std::log ((1.0 - result.gains[first]) / (1.0 - result.gains[second]));
    EXPECT_NEAR (measuredTau, 0.05, 0.05 * 0.005);
    // A gain already at 1 would make 1 - gain zero and the logarithm above meaningless.
    EXPECT_LT (result.gains[second], 1.0);
}

TEST_P (GuardLimiting, ReturnFromThePlainPathIsSeamless)
{
    // Limiting, quiet long enough for the plain path, moderate, then over again.
    auto overs = clippedOvershoot (rate(), seconds (0.15), 71, ceilingDb(), 3.0);
    auto quiet = multiTone (rate(), seconds (1.3), 72, 0.3 * rate());
    // 0.3 of the ceiling for 1.3 s, below the level and long enough for the guard to reach its
    // plain path.
    scale (quiet, 0.3 * ceiling());
    auto moderate = multiTone (rate(), seconds (0.1), 73, 0.4 * rate());
    scale (moderate, 0.7 * ceiling());
    const auto oversAgain = concatenated (clippedOvershoot (rate(), seconds (0.15), 74, ceilingDb(), 1.0),
                                          std::vector<double> (seconds (0.01), 0.0));
    const auto signal = concatenated (concatenated (concatenated (overs, quiet), moderate), oversAgain);

    const auto result = run (guard, { signal, signal });
    const auto latency = static_cast<std::size_t> (latencyOf (guard));
    const auto moderateIn = overs.size() + quiet.size();
    // The last quiet input sample, checked at input time.
    ASSERT_TRUE (result.plainDelay[moderateIn - 1]) << "the quiet stretch should end on the plain path";

    // The detectors' history kept on the plain path must not invent a peak (up to where the
    // lookahead may start to dip for the next overs)...
    const auto oversIn = moderateIn + moderate.size();
    // Across the moderate part, output still equals the delayed signal bit for bit, so no peak was
    // invented from the history kept on the plain path.
    for (std::size_t n = moderateIn; n < oversIn; ++n)
        ASSERT_EQ (result.output.left[n], signal[n - latency]) << n;
    const auto oversOut = oversIn + latency;
    // ...nor miss the real ones right after.
    EXPECT_LE (sinc_upsampler::truePeakDb (result.output.left, oversOut - 200, result.output.left.size()), ceilingDb() + 0.1);
}

INSTANTIATE_TEST_SUITE_P (RatesAndCeilings, GuardLimiting,
                          ::testing::Values (RateAndCeiling { 44100.0, -0.1 }, RateAndCeiling { 48000.0, -1.0 },
                                             RateAndCeiling { 48000.0, -9.0 }, RateAndCeiling { 96000.0, -0.3 },
                                             RateAndCeiling { 192000.0, -1.0 }));

// ---------------------------------------------------------------------------------------------

// After limiting stops, the gain has to come back to exactly 1 so the output is again the
// input delayed bit for bit, within about a second.
struct ReturnCase
{
    double sampleRate, overshootDb, tailRelativeToCeiling;
};

std::ostream& operator<< (std::ostream& os, const ReturnCase& c)
{
    return os << c.sampleRate << " Hz, " << c.overshootDb << " dB over, tail at " << c.tailRelativeToCeiling << " x ceiling";
}

class GuardReturnToExact : public ::testing::TestWithParam<ReturnCase>
{
};

TEST_P (GuardReturnToExact, OutputIsAnExactDelayAgainWithinASecond)
{
    const auto c = GetParam();
    constexpr double ceilingDb = -1.0;
    TruePeakGuard guard;
    guard.prepare (c.sampleRate);
    guard.configure (ceilingDb);

    const auto seconds = [&] (double s) { return static_cast<std::size_t> (std::lround (s * c.sampleRate)); };
    const auto overs = clippedOvershoot (c.sampleRate, seconds (0.2), 81, ceilingDb, c.overshootDb);
    auto tail = multiTone (c.sampleRate, seconds (1.4), 82, 0.3 * c.sampleRate);
    scale (tail, c.tailRelativeToCeiling * fromDb (ceilingDb));
    const auto signal = concatenated (overs, tail);

    const auto result = run (guard, { signal, signal });
    const int latency = latencyOf (guard);
    // The gain must have gone about as deep as the overshoot, confirming limiting actually took
    // place.
    ASSERT_LT (*std::min_element (result.gains.begin(), result.gains.end()), fromDb (-c.overshootDb + 0.1));

    const auto mismatch = lastMismatch (signal, result.output.left, latency);
    // The mismatch is an output index: minus the latency gives input time, minus the overs length
    // gives samples after the last over, and dividing by the rate gives seconds.
    const double secondsAfterOvers = static_cast<double> (mismatch - latency - static_cast<std::ptrdiff_t> (overs.size())) / c.sampleRate;
    std::printf ("[          ] exact again %.3f s after the last over\n", secondsAfterOvers);
    EXPECT_LT (secondsAfterOvers, 1.05);
    // Both channels carry the same signal and gain, so they must become exact again at the same
    // sample.
    EXPECT_EQ (lastMismatch (signal, result.output.right, latency), mismatch);
    // Only tails below about -8 dB relative to the ceiling are expected to finish on the plain
    // path; the 0.7 tails stay on the limiting path.
    if (c.tailRelativeToCeiling < 0.398)
    {
        EXPECT_TRUE (guard.isPlainDelay());
    }
}

INSTANTIATE_TEST_SUITE_P (RatesDepthsAndTails, GuardReturnToExact,
                          ::testing::Values (ReturnCase { 48000.0, 0.5, 0.3 }, ReturnCase { 48000.0, 0.5, 0.7 },
                                             ReturnCase { 48000.0, 3.0, 0.3 }, ReturnCase { 44100.0, 1.0, 0.3 },
                                             ReturnCase { 96000.0, 0.5, 0.3 }, ReturnCase { 192000.0, 3.0, 0.7 },
                                             ReturnCase { 192000.0, 0.5, 0.3 }));

// Block calls must give what one pair at a time gives, bit for bit, however the host splits the
// audio: across limiting, the plain delay and the returns between them.
struct Chunking
{
    const char* name;
    int length;   // 0: random lengths from 1 to 600
    double sampleRate = 48000.0;   // at low rates the guard's delay lines are shorter than its longest run
};

std::ostream& operator<< (std::ostream& os, const Chunking& c)
{
    return os << c.name;
}

class GuardBlocks : public ::testing::TestWithParam<Chunking>
{
protected:
    static constexpr double ceilingDb = -1.0;
    // Read once at construction; the 22050 Hz case exercises delay lines shorter than the longest
    // random block.
    const double sampleRate = GetParam().sampleRate;

    // Loud and limited, 67200 samples quiet (long enough to reach the plain delay), loud again,
    // quiet again.
    Stereo programme() const
    {
        Stereo x;
        for (unsigned channel = 0; channel < 2; ++channel)
        {
            // Seeds differ per channel so the channels differ. At 48000 Hz the parts last 0.3 s,
            // 1.4 s and 0.15 s; the quiet parts sit 12 dB under the ceiling, a factor of about
            // 0.25.
            auto loud = clippedOvershoot (sampleRate, 14400, 11 + channel, ceilingDb, 1.5);
            auto quiet = multiTone (sampleRate, 67200, 21 + channel, 8000.0);
            scale (quiet, fromDb (ceilingDb - 12.0));
            auto again = clippedOvershoot (sampleRate, 7200, 31 + channel, ceilingDb, 0.8);
            (channel == 0 ? x.left : x.right) = concatenated (concatenated (concatenated (loud, quiet), again), quiet);
        }
        return x;
    }

    std::vector<int> blockLengths (std::size_t total) const
    {
        std::mt19937 random (5);
        std::uniform_int_distribution<int> length (1, 600);
        std::vector<int> lengths;
        for (std::size_t done = 0; done < total;)
        {
            // A fixed length or a random one from 1 to 600, with the last block cut to what
            // remains; seed 5 gives both tests the same split.
            const int n = std::min (GetParam().length > 0 ? GetParam().length : length (random), static_cast<int> (total - done));
            lengths.push_back (n);
            done += static_cast<std::size_t> (n);
        }
        return lengths;
    }

    TruePeakGuard preparedGuard (bool wideKernels = true) const
    {
        TruePeakGuard guard;
        // Kernel choice is set before prepare(), as in every other use, and then checked through
        // usesWideKernels().
        guard.allowWideKernels (wideKernels);
        guard.prepare (sampleRate);
        guard.configure (ceilingDb);
        return guard;
    }
};

// Blocks on the wide kernels (where the processor has them) give the bits of pairs on the SSE2
// baseline: neither the block division nor the kernel set changes the output.
TEST_P (GuardBlocks, StereoOutputEqualsThePairAtATimeOutputOnTheBaseline)
{
    const auto input = programme();
    auto pairwise = preparedGuard (false);
    ASSERT_FALSE (pairwise.usesWideKernels());
    const auto expected = run (pairwise, input);
    // The programme takes every path.
    ASSERT_LT (*std::min_element (expected.gains.begin(), expected.gains.end()), fromDb (-0.5));
    ASSERT_GT (std::count (expected.plainDelay.begin(), expected.plainDelay.end(), 1), 0);

    auto blockwise = preparedGuard();
    // Wide kernels are used only when the processor reports AVX2 and FMA; otherwise this compares
    // baseline blocks with baseline pairs.
    ASSERT_EQ (blockwise.usesWideKernels(), CpuFeatures::hasAvx2AndFma());
    Stereo output = input;
    std::size_t start = 0;
    for (const int n : blockLengths (input.left.size()))
    {
        // In place, delta off, one call per block length.
        blockwise.process (output.left.data() + start, output.right.data() + start, n, false);
        start += static_cast<std::size_t> (n);
    }
    ASSERT_EQ (output.left.size(), expected.output.left.size());
    for (std::size_t n = 0; n < output.left.size(); ++n)
    {
        ASSERT_EQ (output.left[n], expected.output.left[n]) << "left, sample " << n;
        ASSERT_EQ (output.right[n], expected.output.right[n]) << "right, sample " << n;
    }
}

TEST_P (GuardBlocks, MonoThroughOneBufferEqualsBothChannelsFedTheSame)
{
    auto input = programme();
    // Identical channels, so the stereo run is the reference for a single shared buffer.
    input.right = input.left;
    auto stereo = preparedGuard();
    const auto expected = run (stereo, input);

    auto mono = preparedGuard();
    auto output = input.left;
    std::size_t start = 0;
    for (const int n : blockLengths (output.size()))
    {
        // The same pointer is passed as left and right; the output must still equal the stereo
        // run's left channel bit for bit.
        mono.process (output.data() + start, output.data() + start, n, false);
        start += static_cast<std::size_t> (n);
    }
    for (std::size_t n = 0; n < output.size(); ++n)
        ASSERT_EQ (output[n], expected.output.left[n]) << "sample " << n;
}

INSTANTIATE_TEST_SUITE_P (Chunkings, GuardBlocks,
                          ::testing::Values (Chunking { "single", 1 }, Chunking { "seven", 7 }, Chunking { "sixtyFour", 64 },
                                             Chunking { "fiveTwelve", 512 }, Chunking { "random", 0 },
                                             Chunking { "fiveTwelveAt22kHz", 512, 22050.0 }),
                          [] (const ::testing::TestParamInfo<Chunking>& chunking) { return std::string (chunking.param.name); });
} // namespace
} // namespace krel
