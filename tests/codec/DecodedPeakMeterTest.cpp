// The decoded-audio true-peak meter against the tests' own references (a long-sinc and an FFT
// reconstruction, the BS.1770-4 meter written from its figures), its blocks, its list of overs and
// its gating of the 16x reconstruction.
#include "DecodedPeakMeter.h"
#include "codec/CodecTestSupport.h"
#include "support/Bs1770TruePeakMeter.h"
#include "support/FftUpsampler.h"
#include "support/SincUpsampler.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <random>

namespace krel
{
namespace
{
constexpr double pi = test_signals::pi;

double toDb (double gain) { return 20.0 * std::log10 (gain); }
double fromDb (double db) { return std::pow (10.0, db / 20.0); }

struct Measured
{
    std::optional<double> truePeakDb, annex2Db;
    std::vector<PeakOver> overs;
    juce::int64 frames = 0, fineIntervals = 0;
};

Measured measure (const juce::AudioBuffer<float>& signal, double thresholdDb = 100.0, int mergeGap = 1, int block = 4096,
                  bool everywhere = false)
{
    DecodedPeakMeter meter;
    meter.prepare (signal.getNumChannels(), 44100.0, thresholdDb, mergeGap);
    meter.reconstructEverywhere (everywhere);
    std::vector<const float*> pointers ((size_t) signal.getNumChannels());
    for (int start = 0; start < signal.getNumSamples(); start += block)
    {
        for (int c = 0; c < signal.getNumChannels(); ++c)
            pointers[(size_t) c] = signal.getReadPointer (c, start);
        meter.add (pointers.data(), std::min (block, signal.getNumSamples() - start));
    }
    meter.finish();
    return { meter.truePeakDb(), meter.annex2Db(), meter.overs(), meter.framesSeen(), meter.fineIntervals() };
}

juce::AudioBuffer<double> toDouble (const juce::AudioBuffer<float>& signal)
{
    juce::AudioBuffer<double> out (signal.getNumChannels(), signal.getNumSamples());
    for (int c = 0; c < signal.getNumChannels(); ++c)
        for (int i = 0; i < signal.getNumSamples(); ++i)
            out.setSample (c, i, signal.getSample (c, i));
    return out;
}

double sincPeakDb (const juce::AudioBuffer<float>& signal)
{
    double peak = 0.0;
    for (int c = 0; c < signal.getNumChannels(); ++c)
    {
        const float* x = signal.getReadPointer (c);
        peak = std::max (peak, sinc_upsampler::truePeak (std::vector<double> (x, x + signal.getNumSamples())));
    }
    return toDb (peak);
}

// What a codec leaves of the top octave: a 255-tap Kaiser-windowed low-pass at 20 kHz.
void codecLowpass (juce::AudioBuffer<float>& signal, double rate)
{
    constexpr int half = 127;
    const double cutoff = 20000.0 / rate;
    std::vector<double> taps (2 * half + 1);
    const auto i0 = [] (double x)
    {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 100; ++k)
            sum += (term *= 0.25 * x * x / ((double) k * k));
        return sum;
    };
    for (int i = -half; i <= half; ++i)
    {
        const double r = (double) i / (half + 1);
        const double sinc = i == 0 ? 2.0 * cutoff : std::sin (2.0 * pi * cutoff * i) / (pi * i);
        taps[(size_t) (i + half)] = sinc * i0 (8.0 * std::sqrt (1.0 - r * r)) / i0 (8.0);
    }
    for (int c = 0; c < signal.getNumChannels(); ++c)
    {
        const float* x = signal.getReadPointer (c);
        std::vector<double> y ((size_t) signal.getNumSamples());
        for (int n = 0; n < signal.getNumSamples(); ++n)
            for (int i = std::max (-half, n - signal.getNumSamples() + 1); i <= std::min (half, n); ++i)
                y[(size_t) n] += taps[(size_t) (i + half)] * x[n - i];
        for (int n = 0; n < signal.getNumSamples(); ++n)
            signal.setSample (c, n, (float) y[(size_t) n]);
    }
}

void hardClip (juce::AudioBuffer<float>& signal, float level)
{
    for (int c = 0; c < signal.getNumChannels(); ++c)
        for (int i = 0; i < signal.getNumSamples(); ++i)
            signal.setSample (c, i, juce::jlimit (-level, level, signal.getSample (c, i)));
}

// Pink noise (Kellet's three-pole filter on white noise) at about -9 dBFS RMS.
juce::AudioBuffer<float> pinkNoise (int channels, int samples, unsigned seed)
{
    juce::AudioBuffer<float> out (channels, samples);
    std::mt19937 random (seed);
    std::normal_distribution<double> white (0.0, 1.0);
    for (int c = 0; c < channels; ++c)
    {
        double b0 = 0.0, b1 = 0.0, b2 = 0.0;
        for (int i = 0; i < samples; ++i)
        {
            const double w = white (random);
            b0 = 0.99765 * b0 + w * 0.0990460;
            b1 = 0.96300 * b1 + w * 0.2965164;
            b2 = 0.57000 * b2 + w * 1.0526913;
            out.setSample (c, i, (float) (0.11 * (b0 + b1 + b2 + w * 0.1848)));
        }
    }
    return out;
}

// amplitude * w(t) * cos (2 pi f (t - crest)) with a Hann window `length` samples long centred on
// the crest: a tone burst whose largest value, exactly `amplitude`, lies at `crest` (fractional).
double toneBurst (double t, double crest, double frequency, double length, double amplitude)
{
    const double d = t - crest;
    if (std::abs (d) >= 0.5 * length)
        return 0.0;
    return amplitude * (0.5 + 0.5 * std::cos (2.0 * pi * d / length)) * std::cos (2.0 * pi * frequency * d);
}

struct Burst
{
    int channel;
    double crest, frequency, length, amplitudeDb;   // frequency as a fraction of the rate
};

juce::AudioBuffer<float> bursts (int channels, int samples, const std::vector<Burst>& list)
{
    juce::AudioBuffer<float> out (channels, samples);
    out.clear();
    for (const auto& b : list)
        for (int i = std::max (0, (int) (b.crest - b.length)); i < std::min (samples, (int) (b.crest + b.length)); ++i)
            out.addSample (b.channel, i, (float) toneBurst (i, b.crest, b.frequency, b.length, fromDb (b.amplitudeDb)));
    return out;
}

// ---------------------------------------------------------------------------------------------------
// Readings against the references

enum class Material { nearNyquistSine, clippedPinkNoise, clippedSine, music };

struct AccuracyCase
{
    const char* name;
    Material material;
    double rate;
    int channels;
};

juce::AudioBuffer<float> makeMaterial (const AccuracyCase& c)
{
    switch (c.material)
    {
        case Material::nearNyquistSine:
        {
            // 7/16 of the rate (19.3 kHz at 44.1 kHz), every crest at least 1/14 sample from a sample:
            // the samples read 0.17 dB low and the Annex 2 filter, falling off there, lower still. The
            // meter counts in samples, so both rates see the same samples; mono and stereo differ.
            // (Nearer 0.4 of the rate the Annex 2 filter reads up to 0.15 dB high, and so would the
            // meter.)
            const int length = 8192, fade = 512;
            juce::AudioBuffer<float> out (c.channels, length);
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < length; ++i)
                {
                    const int fromEnd = std::min (i, length - 1 - i);
                    const double edge = fromEnd < fade ? test_signals::raisedCosineFadeIn (fromEnd, fade) : 1.0;
                    out.setSample (ch, i, (float) ((0.9 - 0.1 * ch) * edge * std::cos (2.0 * pi * 0.4375 * (i - 1.0 / 14.0))));
                }
            return out;
        }
        case Material::clippedPinkNoise:
        {
            auto out = pinkNoise (c.channels, (int) (0.4 * c.rate), 17);
            hardClip (out, 0.5f);
            codecLowpass (out, c.rate);
            return out;
        }
        case Material::clippedSine:
        {
            const int length = (int) (0.1 * c.rate);
            juce::AudioBuffer<float> out (c.channels, length);
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < length; ++i)
                    out.setSample (ch, i, (float) (1.8 * std::sin (2.0 * pi * (997.0 + 502.0 * ch) * i / c.rate)));
            hardClip (out, 0.9f);
            codecLowpass (out, c.rate);
            return out;
        }
        case Material::music:
        {
            const auto song = codec_test::music (c.rate);
            juce::AudioBuffer<float> out (c.channels, (int) c.rate);
            for (int ch = 0; ch < c.channels; ++ch)
                out.copyFrom (ch, 0, song, ch, 0, out.getNumSamples());
            return out;
        }
    }
    return {};
}

void PrintTo (const AccuracyCase& c, std::ostream* os) { *os << c.name; }

class DecodedPeakAccuracy : public ::testing::TestWithParam<AccuracyCase> {};

// Never below the long sinc, the FFT reconstruction or the BS.1770-4 meter (each at 16x), and never
// more than 0.05 dB above the FFT reconstruction at 64x, the ideal.
TEST_P (DecodedPeakAccuracy, ReadsAtLeastEveryReferenceAndNotAboveTheIdeal)
{
    const auto signal = makeMaterial (GetParam());
    const auto asDouble = toDouble (signal);
    const double sinc = sincPeakDb (signal);
    const double fft16 = fft_upsampler::truePeakDb (asDouble, 16);
    const double ideal = fft_upsampler::truePeakDb (asDouble, 64);
    const double annex = bs1770_true_peak::truePeakDb (asDouble);

    const auto result = measure (signal);
    ASSERT_TRUE (result.truePeakDb.has_value() && result.annex2Db.has_value());
    const double reading = *result.truePeakDb;
    EXPECT_GE (reading, sinc - 0.01);
    EXPECT_GE (reading, fft16 - 0.01);
    EXPECT_GE (reading, annex - 0.01);
    EXPECT_LE (reading, ideal + 0.05);
    EXPECT_NEAR (*result.annex2Db, annex, 0.001);

    if (GetParam().material == Material::nearNyquistSine)
    {
        EXPECT_LT (annex, ideal - 0.15) << "the case is meant to be one where 4x reads low";
    }
}

const AccuracyCase accuracyCases[] {
    { "NearNyquistSine44k1Mono", Material::nearNyquistSine, 44100.0, 1 },
    { "NearNyquistSine48kStereo", Material::nearNyquistSine, 48000.0, 2 },
    { "ClippedPinkNoise44k1Stereo", Material::clippedPinkNoise, 44100.0, 2 },
    { "ClippedPinkNoise48kMono", Material::clippedPinkNoise, 48000.0, 1 },
    { "ClippedSine44k1Mono", Material::clippedSine, 44100.0, 1 },
    { "ClippedSine48kStereo", Material::clippedSine, 48000.0, 2 },
    { "Music44k1Stereo", Material::music, 44100.0, 2 },
    { "Music48kMono", Material::music, 48000.0, 1 },
};

INSTANTIATE_TEST_SUITE_P (Materials, DecodedPeakAccuracy, ::testing::ValuesIn (accuracyCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// ---------------------------------------------------------------------------------------------------
// Blocks

juce::AudioBuffer<float> clippedNoise (int channels, int samples)
{
    auto out = pinkNoise (channels, samples, 5);
    hardClip (out, 0.5f);
    codecLowpass (out, 44100.0);
    out.applyGain (1.9f);   // peaks about 0.5 dB over full scale, and many stretches over -1 dBTP
    return out;
}

void expectSameResults (const Measured& a, const Measured& b)
{
    EXPECT_EQ (a.truePeakDb, b.truePeakDb);
    EXPECT_EQ (a.annex2Db, b.annex2Db);
    EXPECT_EQ (a.frames, b.frames);
    ASSERT_EQ (a.overs.size(), b.overs.size());
    for (size_t i = 0; i < a.overs.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (a.overs[i].startFrame, b.overs[i].startFrame);
        EXPECT_EQ (a.overs[i].endFrame, b.overs[i].endFrame);
        EXPECT_EQ (a.overs[i].channel, b.overs[i].channel);
        EXPECT_EQ (a.overs[i].peakFrame, b.overs[i].peakFrame);
        EXPECT_EQ (a.overs[i].peakDb, b.overs[i].peakDb);
    }
}

class DecodedPeakBlocks : public ::testing::TestWithParam<int> {};

TEST_P (DecodedPeakBlocks, AnyBlockSizeGivesTheSameReadingsAndOvers)
{
    const auto signal = clippedNoise (2, 20000);
    const auto whole = measure (signal, -1.0, 16, signal.getNumSamples());
    const auto blocks = measure (signal, -1.0, 16, GetParam());

    ASSERT_GT (whole.overs.size(), 10u);
    EXPECT_EQ (blocks.frames, (juce::int64) signal.getNumSamples());
    expectSameResults (blocks, whole);
}

INSTANTIATE_TEST_SUITE_P (Sizes, DecodedPeakBlocks, ::testing::Values (1, 7, 4096));

// ---------------------------------------------------------------------------------------------------
// Overs

// Each sample's reading from the bursts themselves (band-limited, so their own reconstruction): the
// largest magnitude within half a sample of it. Stretches of samples over `thresholdDb`, merged
// when closer than mergeGap.
std::vector<PeakOver> expectedOvers (const std::vector<Burst>& list, int channels, int samples, double thresholdDb, int mergeGap)
{
    std::vector<PeakOver> result;
    for (int c = 0; c < channels; ++c)
    {
        std::optional<PeakOver> open;
        for (int s = 0; s < samples; ++s)
        {
            double reading = 0.0;
            for (int step = -128; step <= 128; ++step)
            {
                double value = 0.0;
                for (const auto& b : list)
                    if (b.channel == c)
                        value += toneBurst (s + step / 256.0, b.crest, b.frequency, b.length, fromDb (b.amplitudeDb));
                reading = std::max (reading, std::abs (value));
            }
            if (reading > fromDb (thresholdDb - 0.5))
            {
                EXPECT_GT (std::abs (toDb (reading) - thresholdDb), 0.02) << "sample " << s << " is too close to call";
            }
            if (toDb (reading) <= thresholdDb)
                continue;
            if (open && s - open->endFrame < mergeGap)
                open->endFrame = s + 1;
            else
            {
                if (open)
                    result.push_back (*open);
                open = PeakOver { s, s + 1, c, 0.0, 0.0 };
            }
        }
        if (open)
            result.push_back (*open);
    }
    std::sort (result.begin(), result.end(), [] (const PeakOver& a, const PeakOver& b)
               { return a.startFrame != b.startFrame ? a.startFrame < b.startFrame : a.channel < b.channel; });
    return result;
}

// Low bursts (880 Hz at 44.1 kHz, where the Annex 2 filter reads within 0.01 dB) over -1 dBFS by a
// few tenths of a dB, two of them close enough to merge; a 19.3 kHz burst whose samples stay under
// -1 dBFS while its crest, 1/14 sample off one, is over; and one burst under.
const std::vector<Burst> overBursts {
    { 0, 1000.3, 0.02, 100.0, -0.5 },
    { 0, 1090.8, 0.02, 100.0, -0.7 },
    { 1, 1040.0, 0.02, 100.0, -0.6 },
    { 1, 2000.0 + 1.0 / 14.0, 0.4375, 128.0, -0.86 },
    { 1, 2300.5, 0.02, 100.0, -0.8 },
    { 0, 3000.0, 0.02, 100.0, -1.3 },
};

TEST (DecodedPeakOvers, ListsEachStretchOverTheThresholdWhereItIs)
{
    const int samples = 4000, mergeGap = 128;
    const auto signal = bursts (2, samples, overBursts);
    const auto expected = expectedOvers (overBursts, 2, samples, -1.0, mergeGap);
    ASSERT_EQ (expected.size(), 4u);
    EXPECT_LT (toDb (signal.getMagnitude (1, 1900, 200)), -1.0) << "the high burst's samples must stay under";

    const auto result = measure (signal, -1.0, mergeGap);
    ASSERT_EQ (result.overs.size(), expected.size());
    const std::pair<double, double> peaks[] { { 1000.3, -0.5 }, { 1040.0, -0.6 }, { 2000.0 + 1.0 / 14.0, -0.86 }, { 2300.5, -0.8 } };
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (result.overs[i].startFrame, expected[i].startFrame);
        EXPECT_EQ (result.overs[i].endFrame, expected[i].endFrame);
        EXPECT_EQ (result.overs[i].channel, expected[i].channel);
        EXPECT_NEAR (result.overs[i].peakFrame, peaks[i].first, 0.5);
        EXPECT_NEAR (result.overs[i].peakDb, peaks[i].second, 0.01);
    }
}

TEST (DecodedPeakOvers, NothingOverGivesNoStretchAndSilenceNoReading)
{
    const auto loud = measure (bursts (2, 4000, overBursts), 0.0, 128);
    EXPECT_TRUE (loud.overs.empty());
    ASSERT_TRUE (loud.truePeakDb.has_value());
    EXPECT_NEAR (*loud.truePeakDb, -0.5, 0.01);

    juce::AudioBuffer<float> silence (2, 10000);
    silence.clear();
    const auto quiet = measure (silence, -60.0, 64, 333);
    EXPECT_FALSE (quiet.truePeakDb.has_value());
    EXPECT_FALSE (quiet.annex2Db.has_value());
    EXPECT_TRUE (quiet.overs.empty());
    EXPECT_EQ (quiet.frames, 10000);
}

// ---------------------------------------------------------------------------------------------------
// Gating of the 16x reconstruction

// Bursts whose crest lies midway between samples, after a plain burst at -1.05 dBFS, scaled for
// their reconstruction to peak at -0.95 dBFS: a gating with too little margin or too small a
// neighbourhood would skip them, read -1.05 and see no over of -1 dBFS.
struct HiddenCase
{
    const char* name;
    double frequency, length, crest;
    double hiddenDb;   // at least, under the reconstruction's peak, the burst's every sample and Annex 2 reading
    bool inBand;
};

const HiddenCase hiddenCases[] {
    // 24 samples at 0.43 of the rate: every sample and Annex 2 reading is 1.4 dB under the crest, just
    // inside the 1.5 dB margin. It reaches past 0.47 of the rate, where no codec leaves anything and the
    // reconstruction is no longer flat, so only the gating is checked on it.
    { "HiddenByNearlyTheMargin", 0.43, 24.0, 5000.5, 1.3, false },
    // 128 samples at 0.4535 of the rate (20 kHz at 44.1 kHz): the readings of the crest's own interval
    // and the next ones are 2.7 dB under it; those 8 samples away only 0.2 dB.
    { "HiddenFromItsOwnInterval", 0.4535, 128.0, 5000.5, 0.0, true },
    // 64 samples at 0.47 of the rate, its crest amid the eight intervals the meter reconstructs
    // together (frames 5000 to 5007): all their readings are over 1.5 dB under it, some within 8
    // samples of them are not.
    { "HiddenFromItsGroup", 0.47, 64.0, 5003.5, 0.4, false },
};

juce::AudioBuffer<float> hiddenPeak (const HiddenCase& c)
{
    const Burst hiding { 0, c.crest, c.frequency, c.length, 0.0 };
    const auto alone = measure (bursts (1, 10000, { hiding }), 100.0, 1, 4096, true);
    const double scale = -0.95 - alone.truePeakDb.value_or (0.0);
    return bursts (1, 10000, { { 0, 1000.0, 0.02, 100.0, -1.05 }, { 0, c.crest, c.frequency, c.length, scale } });
}

void PrintTo (const HiddenCase& c, std::ostream* os) { *os << c.name; }

class DecodedPeakGating : public ::testing::TestWithParam<HiddenCase> {};

TEST_P (DecodedPeakGating, FindsAPeakHiddenFromTheCoarseReadings)
{
    const auto signal = hiddenPeak (GetParam());
    const auto everywhere = measure (signal, -1.0, 16, 4096, true);
    ASSERT_TRUE (everywhere.truePeakDb.has_value());
    ASSERT_NEAR (*everywhere.truePeakDb, -0.95, 0.001);
    juce::AudioBuffer<float> burst (1, 2000);
    burst.copyFrom (0, 0, signal, 0, 4000, 2000);
    ASSERT_GT (*everywhere.truePeakDb - bs1770_true_peak::truePeakDb (toDouble (burst)), GetParam().hiddenDb);

    const auto result = measure (signal, -1.0, 16);
    EXPECT_EQ (result.truePeakDb, everywhere.truePeakDb);
    if (GetParam().inBand)
    {
        EXPECT_NEAR (*result.truePeakDb, fft_upsampler::truePeakDb (toDouble (signal), 64), 0.01);
    }
    ASSERT_EQ (result.overs.size(), 1u);
    EXPECT_NEAR (result.overs[0].peakFrame, GetParam().crest, 0.5);
    EXPECT_EQ (result.overs[0].peakDb, *result.truePeakDb);
}

INSTANTIATE_TEST_SUITE_P (Bursts, DecodedPeakGating, ::testing::ValuesIn (hiddenCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// The gated meter gives exactly what it gives with the reconstruction everywhere, readings and overs,
// on music, on clipped noise and on a hidden peak, while skipping some of it (most, for the true peak
// alone; with a threshold just under dense clipping nearly every loud interval can be over).
class DecodedPeakGatingEquivalence : public ::testing::TestWithParam<const char*> {};

TEST_P (DecodedPeakGatingEquivalence, ReadsAsIfEvaluatedEverywhere)
{
    const std::string name = GetParam();
    const auto signal = name == "music" ? codec_test::music (44100.0) : name == "noise" ? clippedNoise (2, 40000) : hiddenPeak (hiddenCases[0]);
    for (double thresholdDb : { -3.0, -1.0, 100.0 })
    {
        SCOPED_TRACE (thresholdDb);
        const auto gated = measure (signal, thresholdDb, 16);
        const auto everywhere = measure (signal, thresholdDb, 16, 4096, true);
        ASSERT_TRUE (gated.truePeakDb.has_value());
        expectSameResults (gated, everywhere);
        EXPECT_LT (gated.fineIntervals * (thresholdDb > 0.0 ? 2 : 1), everywhere.fineIntervals);
    }
}

INSTANTIATE_TEST_SUITE_P (Signals, DecodedPeakGatingEquivalence, ::testing::Values ("music", "noise", "hiddenPeak"));
} // namespace
} // namespace krel
