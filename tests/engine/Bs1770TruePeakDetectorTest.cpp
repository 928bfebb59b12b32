/*
 * Tests a true-peak detector that takes float samples one at a time against the test support's
 * double-precision reading of the same meter. A helper pushes each signal through the detector,
 * then pushes `flushLength()` zeros so samples near the end still reach the reading. The two
 * readings are compared in decibels. The signals are impulses, tones at quarter rate and near
 * Nyquist, and clipped noise. A separate test checks that `clear()` drops earlier audio.
 */
#include "engine/Bs1770TruePeakDetector.h"
#include "support/Bs1770TruePeakMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// The test code's own reading of the same meter, in double precision.
double referenceTruePeak (const std::vector<double>& x)
{
    juce::AudioBuffer<double> buffer (1, static_cast<int> (x.size()));
    std::copy (x.begin(), x.end(), buffer.getWritePointer (0));
    return bs1770_true_peak::truePeak (buffer);
}

double detectorTruePeak (const std::vector<double>& x)
{
    Bs1770TruePeakDetector detector;
    detector.clear();
    // `peak` starts at zero and goes to every push; its value after the flush is the reading.
    float peak = 0.0f;
    for (double v : x)
        detector.push (static_cast<float> (v), peak);
    // Without these zeros, a peak on the last input samples would never leave the detector's
    // history, as the late impulse case shows.
    for (int i = 0; i < Bs1770TruePeakDetector::flushLength(); ++i)
        detector.push (0.0f, peak);
    return peak;
}

struct SignalCase
{
    std::string name;
    std::vector<double> samples;
};

std::ostream& operator<< (std::ostream& os, const SignalCase& c)
{
    return os << c.name;
}

std::vector<double> tone (double frequency, double phase, double amplitude, int length)
{
    std::vector<double> x (static_cast<std::size_t> (length));
    for (int n = 0; n < length; ++n)
        x[static_cast<std::size_t> (n)] = amplitude * std::sin (2.0 * pi * frequency * n + phase);
    return x;
}

std::vector<double> clippedNoise (unsigned seed, int length)
{
    std::mt19937 random (seed);
    std::normal_distribution<double> normal (0.0, 0.5);
    std::vector<double> x (static_cast<std::size_t> (length));
    for (auto& v : x)
        v = std::clamp (normal (random), -0.9, 0.9);
    return x;
}

std::vector<SignalCase> signalCases()
{
    std::vector<double> impulse (40, 0.0), lateImpulse (40, 0.0);
    impulse[3] = 1.0;
    lateImpulse[39] = -0.7;   // at the very end: only the flush brings its interpolation out
    return {
        { "impulse", impulse },
        { "impulse on the last sample", lateImpulse },
        { "quarter-rate sine at 45 degrees", tone (0.25, pi / 4.0, 1.0, 400) },
        { "tone at 0.46 fs", tone (0.46, 0.3, 0.8, 600) },
        { "clipped noise", clippedNoise (3, 2000) },
    };
}

class Bs1770Reading : public ::testing::TestWithParam<SignalCase>
{
};

TEST_P (Bs1770Reading, EqualsTheTestCodesDoublePrecisionMeter)
{
    const auto& x = GetParam().samples;
    const double expected = referenceTruePeak (x);
    // A tolerance of 0.0005 dB allows a ratio of about 1.0000576, which is roughly the float
    // precision of the detector.
    EXPECT_NEAR (20.0 * std::log10 (detectorTruePeak (x)), 20.0 * std::log10 (expected), 0.0005);
}

INSTANTIATE_TEST_SUITE_P (Signals, Bs1770Reading, ::testing::ValuesIn (signalCases()));

TEST (Bs1770TruePeakDetector, ClearForgetsEarlierAudio)
{
    Bs1770TruePeakDetector detector;
    float peak = 0.0f;
    for (double v : clippedNoise (5, 100))
        detector.push (static_cast<float> (v), peak);
    detector.clear();
    peak = 0.0f;
    // Any noise history left after `clear()` would ring through the zeros and raise `peak` above
    // exactly zero.
    for (int i = 0; i < 30; ++i)
        detector.push (0.0f, peak);
    EXPECT_EQ (peak, 0.0f);
}
} // namespace
