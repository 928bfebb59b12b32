// Dither: a tone far below one 16-bit step stays a tone in a flat noise floor of the right level,
// the same file gets the same noise, and --dither none is the plain writer path, bit for bit.
#include "render/AudioFixtures.h"
#include "render/ToolRunner.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace krel
{
using namespace juce;

namespace
{
    // One 16-bit step when full scale is 1.0, the unit in which the residual's level and offset
    // are judged.
    constexpr double step16 = 1.0 / 32768.0;

    // The tone's amplitude by correlation over whole periods, and what is left once it is removed.
    struct ToneAndResidual
    {
        // Peak amplitude of the fitted tone, taken from its cosine and sine coefficients, so it
        // does not depend on the tone's phase.
        double amplitude = 0.0;
        // The input minus the fitted tone over the trimmed length only, so it can be shorter than
        // n: what rounding and any dither left behind.
        std::vector<double> residual;
    };

    // Fits the tone by correlating with a cosine and a sine over whole periods, where the two are
    // orthogonal; e.g. n = 96000 at 48 kHz and 997 Hz gives periods = floor (1994.0) = 1994 and
    // length = round (1994 · 48000 / 997) = 96000, and 2 s at 44.1 or 96 kHz also comes out whole.
    ToneAndResidual separate (const float* x, int n, double frequency, double sampleRate)
    {
        const int periods = (int) std::floor (n * frequency / sampleRate);
        const int length = (int) std::lround (periods * sampleRate / frequency);
        double c = 0.0, s = 0.0;
        for (int i = 0; i < length; ++i)
        {
            const double phase = MathConstants<double>::twoPi * frequency * i / sampleRate;
            c += x[i] * std::cos (phase);
            s += x[i] * std::sin (phase);
        }
        // Over whole periods cos² and sin² average one half, so 2 / length turns each sum into
        // that component's amplitude.
        c *= 2.0 / length;
        s *= 2.0 / length;

        ToneAndResidual result { std::hypot (c, s), {} };
        for (int i = 0; i < length; ++i)
        {
            const double phase = MathConstants<double>::twoPi * frequency * i / sampleRate;
            result.residual.push_back (x[i] - c * std::cos (phase) - s * std::sin (phase));
        }
        return result;
    }

    double rms (const std::vector<double>& v)
    {
        double sum = 0.0;
        for (auto x : v)
            sum += x * x;
        return std::sqrt (sum / (double) v.size());
    }

    double mean (const std::vector<double>& v)
    {
        double sum = 0.0;
        for (auto x : v)
            sum += x;
        return sum / (double) v.size();
    }

    // Normalised autocorrelation at a lag: near 0 for white noise, near 1 for a square wave's plateaus.
    double autocorrelation (const std::vector<double>& v, int lag)
    {
        // Deviations are taken from the mean, so a DC offset in the residual does not read as
        // correlation.
        const double m = mean (v);
        double num = 0.0, den = 0.0;
        for (size_t i = 0; i < v.size(); ++i)
        {
            // The denominator sums every sample and the numerator only the pairs from lag onward,
            // so the result is the lag's covariance over the whole variance.
            den += (v[i] - m) * (v[i] - m);
            if (i >= (size_t) lag)
                num += (v[i] - m) * (v[i - (size_t) lag] - m);
        }
        // A constant vector has zero variance and gives 0 here instead of a division by zero.
        return den > 0.0 ? num / den : 0.0;
    }

    struct ToneCase
    {
        const char* name;
        double sampleRate;
        int channels;
        const char* outputName;
        // Arguments placed before the input and output paths on every render of the case.
        std::vector<std::string> options;
    };

    // Lets gtest print a failing case by its name.
    void PrintTo (const ToneCase& c, std::ostream* os)   { *os << c.name; }

    // The first two cases give no --dither, so the test requires dither to be on by default for
    // 16-bit output.
    const ToneCase toneCases[] {
        { "WavStereo48k",      48000.0, 2, "out.wav",  { "--bits", "16" } },
        { "FlacMono44k1",      44100.0, 1, "out.flac", { "--bits", "16", "--quality", "x8" } },
        { "AiffAsked96k",      96000.0, 2, "out.aiff", { "--bits", "16", "--dither", "tpdf" } },
    };

    class RenderDitheredTone : public ::testing::TestWithParam<ToneCase> {};

    TEST_P (RenderDitheredTone, MinusHundredDbToneStaysAToneAboveAFlatFloor)
    {
        const auto& c = GetParam();
        constexpr double frequency = 997.0;
        const double amplitude = std::pow (10.0, -100.0 / 20.0);   // a third of a 16-bit step
        const int frames = (int) (2.0 * c.sampleRate);

        // Each channel's phase a radian further on.
        const auto tone = test_signals::makeSine<float> (c.channels, frames, frequency, amplitude, c.sampleRate, 0.0, 1.0);

        ScratchFolder folder;
        // A 32-bit input, far finer than the 16-bit output, so the tone reaches the tool
        // unrounded.
        writeAudioFile (folder / "in.wav", tone, c.sampleRate, 32);

        // Appends extra after the case's own options, then the input and output paths; a failed
        // render is reported with its stderr but the file is still read, so a valid check after
        // the call catches a missing output.
        const auto renderTo = [&] (const char* name, std::vector<std::string> extra)
        {
            auto args = c.options;
            args.insert (args.end(), extra.begin(), extra.end());
            args.push_back (pathOf (folder / "in.wav"));
            args.push_back (pathOf (folder / name));
            const auto result = runRender (args);
            EXPECT_EQ (result.status, 0) << result.err;
            return readAudioFile (folder / name);
        };

        const auto dithered = renderTo (c.outputName, {});
        ASSERT_TRUE (dithered.valid);
        ASSERT_EQ (dithered.bits, 16);

        for (int k = 0; k < c.channels; ++k)
        {
            const auto parts = separate (dithered.audio.getReadPointer (k), frames, frequency, c.sampleRate);
            // The fitted amplitude must be within 1 dB of the input's: dither lets the sub-step
            // tone through.
            EXPECT_NEAR (20.0 * std::log10 (parts.amplitude / amplitude), 0.0, 1.0) << "the tone survives, channel " << k;
            // Rounding (1/12 of a step squared) plus TPDF noise (1/6): half a step RMS, -96.3 dBFS.
            EXPECT_NEAR (20.0 * std::log10 (rms (parts.residual) / step16), 20.0 * std::log10 (0.5), 0.3);
            // An offset over 2% of a step would mean rounding or dither pushes samples one way.
            EXPECT_LT (std::abs (mean (parts.residual)), 0.02 * step16) << "no offset";
            // Lags 1, 2 and 5 must show almost no correlation, so noise that was filtered or
            // shaped would fail here.
            for (int lag : { 1, 2, 5 })
                EXPECT_LT (std::abs (autocorrelation (parts.residual, lag)), 0.03) << "white, lag " << lag;
        }

        // The same output name gets the same noise.
        const auto again = renderTo (c.outputName, {});
        // The second render overwrites the same file; every sample of every channel must match the
        // first.
        bool identical = true;
        for (int k = 0; k < c.channels; ++k)
            for (int i = 0; i < frames; ++i)
                identical = identical && again.audio.getSample (k, i) == dithered.audio.getSample (k, i);
        EXPECT_TRUE (identical);

        // Undithered, a tone under half a step rounds to nothing: it is lost, where dither keeps it.
        const auto plain = renderTo ("plain.wav", { "--dither", "none" });
        ASSERT_TRUE (plain.valid);
        EXPECT_EQ (plain.audio.getNumSamples(), frames);
        // Without dither each sample rounds to zero: the tone peaks at 1.0e-5, under half a step
        // (1.53e-5), so the whole file must read exactly 0.
        EXPECT_EQ (plain.audio.getMagnitude (0, plain.audio.getNumSamples()), 0.0f);
    }

    INSTANTIATE_TEST_SUITE_P (Table, RenderDitheredTone, ::testing::ValuesIn (toneCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    //==============================================================================
    struct PlainCase
    {
        const char* name;
        std::vector<std::string> options;
        const char* outputName;
        // The output depth, checked on the written file and used to round the float render into
        // the expected samples.
        int bits;
    };

    void PrintTo (const PlainCase& c, std::ostream* os)   { *os << c.name; }

    // Aiff24ByDefault gives no --dither, so the test requires 24-bit output to go undithered by
    // default; Flac16None checks the --name=value spelling.
    const PlainCase plainCases[] {
        { "Wav16None",       { "--bits", "16", "--dither", "none" }, "out.wav",  16 },
        { "Flac16None",      { "--bits=16", "--dither=none" },       "out.flac", 16 },
        { "Aiff24ByDefault", { "--bits", "24" },                     "out.aiff", 24 },
    };

    class RenderWithoutDither : public ::testing::TestWithParam<PlainCase> {};

    // The float render rounded to the nearest step of the depth (full scale 2^(bits-1) steps, as the
    // readers take it) gives the same samples.
    TEST_P (RenderWithoutDither, IsTheFloatRenderRoundedByTheWriter)
    {
        const auto& c = GetParam();
        ScratchFolder folder;
        writeAudioFile (folder / "in.wav", materialAt (1, 48000.0, 4.0), 48000.0, 32);

        // Both renders get --ceiling -1 and the same input, so the float render and the
        // fixed-depth one differ only in their options.
        const auto render = [&] (std::vector<std::string> args, const char* name)
        {
            for (const auto& a : { std::string ("--ceiling"), std::string ("-1"), pathOf (folder / "in.wav"), pathOf (folder / name) })
                args.push_back (a);
            const auto result = runRender (args);
            EXPECT_EQ (result.status, 0) << result.err;
        };
        render ({ "--bits", "32f" }, "float.wav");
        render (c.options, c.outputName);

        const auto floatRender = readAudioFile (folder / "float.wav");
        const auto written = readAudioFile (folder / c.outputName);
        ASSERT_TRUE (floatRender.valid && written.valid);
        // The expected samples at c.bits, made from the float render as it is read back.
        const auto expected = wav_bytes::quantised (floatRender.audio, c.bits);
        ASSERT_EQ (written.bits, c.bits);
        ASSERT_EQ (written.audio.getNumSamples(), expected.getNumSamples());

        // Counts every mismatch over all channels and samples instead of stopping at the first, so
        // a failure shows how many differ.
        int differing = 0;
        for (int k = 0; k < written.audio.getNumChannels(); ++k)
            for (int i = 0; i < written.audio.getNumSamples(); ++i)
                differing += written.audio.getSample (k, i) != expected.getSample (k, i) ? 1 : 0;
        EXPECT_EQ (differing, 0);
    }

    INSTANTIATE_TEST_SUITE_P (Table, RenderWithoutDither, ::testing::ValuesIn (plainCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });
}
} // namespace krel
