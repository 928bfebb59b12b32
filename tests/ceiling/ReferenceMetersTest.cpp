// The outside meters against known values and against each other, so a table failure points at the
// product and not at a meter.
#include "ceiling/CeilingMaterial.h"
#include "support/Bs1770TruePeakMeter.h"
#include "support/Ebur128Meter.h"
#include "support/FftUpsampler.h"
#include "support/Levels.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace krel
{
using test_levels::toDb;

namespace
{
using test_signals::pi;

// The same phase in every channel.
juce::AudioBuffer<double> sine (double frequency, double amplitude, double phase, double rate, double seconds,
                                int channels = 2)
{
    return test_signals::makeSine<double> (channels, (int) (seconds * rate), frequency, amplitude, rate, phase, 0.0);
}

double samplePeakDb (const juce::AudioBuffer<double>& b)
{
    double peak = 0.0;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            peak = std::max (peak, std::abs (b.getSample (c, i)));
    return toDb (peak);
}
} // namespace

//==============================================================================
// Steady sines whose peak is known: the ideal reconstruction reads it up to the grid's own error
// (a 16x grid can miss a peak by 1/32 of a sample: 0.04 dB at Nyquist), even where the tests' sinc
// upsampler is blind (above 0.47 of the rate). The first and last quarters fade in and out slowly, so
// the middle, where it is measured, is a steady sine with a narrow spectrum.
struct SineCase { double rateFraction; double phase; double rate; };

class IdealReconstruction : public ::testing::TestWithParam<SineCase> {};

TEST_P (IdealReconstruction, ReadsTheSinePeak)
{
    const auto c = GetParam();
    auto signal = sine (c.rateFraction * c.rate, 0.5, c.phase, c.rate, 0.25);
    const int quarter = signal.getNumSamples() / 4;
    for (int i = 0; i < quarter; ++i)
        for (int ch = 0; ch < signal.getNumChannels(); ++ch)
        {
            const double g = 0.5 - 0.5 * std::cos (pi * i / quarter);
            signal.getWritePointer (ch)[i] *= g;
            signal.getWritePointer (ch)[signal.getNumSamples() - 1 - i] *= g;
        }
    const int n = signal.getNumSamples();
    const double reading = toDb (fft_upsampler::truePeak (signal, n / 4, 3 * n / 4, 16));
    EXPECT_LE (reading, toDb (0.5) + 0.001);
    EXPECT_GE (reading, toDb (0.5) - 0.04);
}

INSTANTIATE_TEST_SUITE_P (Frequencies, IdealReconstruction,
                          ::testing::Values (SineCase { 997.0 / 48000.0, 0.0, 48000.0 },
                                             SineCase { 0.25, pi / 4.0, 48000.0 },    // samples 3 dB under the peak
                                             SineCase { 0.25, pi / 4.0, 44100.0 },
                                             SineCase { 0.45, 0.1, 96000.0 },
                                             SineCase { 0.49, 0.7, 48000.0 },
                                             SineCase { 0.495, 1.3, 44100.0 }));

// Phase 0 of the reconstruction is the signal itself, and its values between samples match a
// closed form: the interpolation is exact, not just peak-shaped.
TEST (IdealReconstruction, ReproducesSamplesAndTheContinuousSine)
{
    const double rate = 48000.0, frequency = 0.41 * rate;
    const auto signal = sine (frequency, 0.8, 0.2, rate, 0.2, 1);
    std::vector<double> x (signal.getReadPointer (0), signal.getReadPointer (0) + signal.getNumSamples());
    const auto y = fft_upsampler::upsample (x, 8);
    for (std::size_t i = x.size() / 4; i < 3 * x.size() / 4; ++i)
    {
        ASSERT_NEAR (y[i * 8], x[i], 1.0e-9) << i;
        for (int p = 1; p < 8; ++p)
            ASSERT_NEAR (y[i * 8 + (std::size_t) p], 0.8 * std::sin (2.0 * pi * frequency * ((double) i + p / 8.0) / rate + 0.2),
                         2.0e-3)
                << i << " phase " << p;
    }
}

//==============================================================================
// The Annex 2 meter: accurate low in the band, under-reads a quarter-rate sine sampled at 45 degrees
// by its 4x grid (the grid lies 1/8 sample off the input's), and never reads below the sample peak.
TEST (Annex2Meter, ReadsALowToneAsItsAmplitude)
{
    EXPECT_NEAR (bs1770_true_peak::truePeakDb (sine (997.0, 0.5, 0.3, 48000.0, 0.5)), toDb (0.5), 0.01);
}

TEST (Annex2Meter, QuarterRateSineAt45DegreesReadsNearFullScaleAboveItsSamples)
{
    const auto signal = sine (12000.0, 1.0, pi / 4.0, 48000.0, 0.5);
    const double reading = bs1770_true_peak::truePeakDb (signal);
    EXPECT_NEAR (samplePeakDb (signal), -3.01, 0.01);
    EXPECT_GT (reading, -0.4);
    EXPECT_LT (reading, 0.1);
}

TEST (Annex2Meter, NeverReadsBelowTheSamplePeak)
{
    // An impulse: every interpolated value is smaller than the sample.
    juce::AudioBuffer<double> impulse (2, 64);
    impulse.clear();
    impulse.setSample (1, 20, -0.7);
    EXPECT_DOUBLE_EQ (bs1770_true_peak::truePeak (impulse), 0.7);

    // Near Nyquist the filter attenuates; the sample peak still holds.
    const auto high = sine (0.495 * 48000.0, 0.9, 0.0, 48000.0, 0.2);
    EXPECT_GE (bs1770_true_peak::truePeakDb (high), samplePeakDb (high));
}

TEST (Annex2Meter, SilenceReadsMinus100)
{
    juce::AudioBuffer<double> silence (2, 1000);
    silence.clear();
    EXPECT_EQ (bs1770_true_peak::truePeakDb (silence), -100.0);
}

//==============================================================================
// libebur128 on the loudness standard's own calibration: a 1 kHz sine at -23 dBFS in both channels of
// a stereo signal reads -23 LUFS (BS.1770: 0 dBFS 1 kHz in one channel reads -3.01).
struct LoudnessCase { double frequency; double amplitudeDb; int channels; double expectedLufs; double rate; };

class Ebur128Loudness : public ::testing::TestWithParam<LoudnessCase> {};

TEST_P (Ebur128Loudness, MatchesTheStandardsCalibration)
{
    const auto c = GetParam();
    const auto reading = measureEbur128 (sine (c.frequency, test_levels::fromDb (c.amplitudeDb), 0.0, c.rate, 5.0,
                                               c.channels),
                                         c.rate);
    ASSERT_TRUE (reading.valid);
    EXPECT_NEAR (reading.integratedLufs, c.expectedLufs, 0.1);
    EXPECT_NEAR (reading.truePeakDb, c.amplitudeDb, 0.1);
}

INSTANTIATE_TEST_SUITE_P (Calibration, Ebur128Loudness,
                          ::testing::Values (LoudnessCase { 1000.0, -23.0, 2, -23.0, 48000.0 },
                                             LoudnessCase { 1000.0, -33.0, 2, -33.0, 44100.0 },
                                             LoudnessCase { 997.0, 0.0, 1, -3.01, 96000.0 }));

//==============================================================================
// On each song as it is (sample peak 0 dBFS, no processing) the three meters see the same peaks: they
// differ only by their interpolators' errors, and none reads below the sample peak by more than the
// ideal grid's error.
class MetersOnMusic : public ::testing::TestWithParam<int> {};

TEST_P (MetersOnMusic, AgreeWithinTheirInterpolatorsErrors)
{
    const auto& material = ceilingMaterials()[(std::size_t) GetParam()];
    const auto& signal = materialSignal (material, 44100.0);
    const double ideal = fft_upsampler::truePeakDb (signal, 16);
    const double annex2 = bs1770_true_peak::truePeakDb (signal);
    const auto ebu = measureEbur128 (signal, 44100.0);
    ASSERT_TRUE (ebu.valid);

    EXPECT_GE (ideal, -0.04) << material.name;
    EXPECT_GE (annex2, 0.0) << material.name;
    EXPECT_NEAR (annex2, ideal, 0.6) << material.name;
    EXPECT_NEAR (ebu.truePeakDb, ideal, 0.8) << material.name;
    std::printf ("  %s at 0 dBFS sample peak: ideal %+.3f  Annex 2 %+.3f  libebur128 %+.3f dBTP, %.2f LUFS\n",
                 material.name.c_str(), ideal, annex2, ebu.truePeakDb, ebu.integratedLufs);
}

INSTANTIATE_TEST_SUITE_P (Songs, MetersOnMusic, ::testing::Values (0, 1, 2, 3),
                          [] (const auto& caseInfo) { return ceilingMaterials()[(std::size_t) caseInfo.param].name; });
} // namespace krel
