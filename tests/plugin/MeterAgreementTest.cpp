// The editor's IN and OUT meters read what a BS.1770-4 meter reads on the same audio (krel-render's
// report reads that way too), and the over-ceiling warning follows that reading.
#include "support/Bs1770TruePeakMeter.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>

namespace krel
{
namespace
{
struct MeterCase
{
    double sampleRate;
    int qualityIndex;
    float ceilingDb;
    double driveDb;
};

std::ostream& operator<< (std::ostream& os, const MeterCase& c)
{
    return os << c.sampleRate << " Hz, x" << (1 << c.qualityIndex) << ", ceiling " << c.ceilingDb << " dB, "
              << c.driveDb << " dB over";
}

// Noise in bursts with a low tone under it: dense overs, with quiet gaps between them. It fades out
// and is followed by more silence than any latency, so both meters see the whole of it end.
juce::AudioBuffer<double> burstsOver (double rate, double driveDb)
{
    const int length = (int) (0.6 * rate), fade = (int) (0.01 * rate), silence = (int) (0.05 * rate);
    juce::AudioBuffer<double> x (2, length + silence);
    x.clear();
    std::mt19937 random (11);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    const double gain = std::pow (10.0, driveDb / 20.0);
    for (int i = 0; i < length; ++i)
    {
        const bool burst = (i / (int) (0.1 * rate)) % 2 == 0;
        for (int c = 0; c < 2; ++c)
            x.setSample (c, i, gain * ((burst ? 0.7 * uniform (random) : 0.0) + 0.3 * std::sin (0.01 * i + c)));
    }
    x.applyGainRamp (length - fade, fade, 1.0, 0.0);
    return x;
}

class MeterAgreement : public ::testing::TestWithParam<MeterCase>
{
};

TEST_P (MeterAgreement, InAndOutMetersReadAsTheStandardMeterOnTheSameAudio)
{
    const auto c = GetParam();
    ProcessorHarness h;
    h.set ("techo", c.ceilingDb);
    h.set ("calidad", (float) c.qualityIndex);
    h.prepare (c.sampleRate, 512);
    h.processor->meteringActive = true;

    const auto input = burstsOver (c.sampleRate, c.driveDb);
    auto output = input;
    h.run (output, 512);

    // The input meter reads the dry signal delayed by the latency; the whole of it comes out here.
    const int latency = h.processor->getLatencySamples();
    juce::AudioBuffer<double> measuredInput (2, input.getNumSamples() - latency);
    for (int ch = 0; ch < 2; ++ch)
        measuredInput.copyFrom (ch, 0, input, ch, 0, measuredInput.getNumSamples());

    const double outputDb = bs1770_true_peak::truePeakDb (output);
    EXPECT_NEAR (h.processor->inputPeakDb.exchange (-100.0f), bs1770_true_peak::truePeakDb (measuredInput), 0.05);
    EXPECT_NEAR (h.processor->outputPeakDb.exchange (-100.0f), outputDb, 0.05);
    EXPECT_EQ (h.processor->overCeiling.exchange (false), outputDb > c.ceilingDb + 0.05);
}

INSTANTIATE_TEST_SUITE_P (Settings, MeterAgreement,
                          ::testing::Values (MeterCase { 44100.0, 0, -1.0f, 12.0 }, MeterCase { 48000.0, 2, -0.1f, 6.0 },
                                             MeterCase { 96000.0, 4, -6.0f, 12.0 }));
} // namespace
} // namespace krel
