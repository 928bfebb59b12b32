#include "dsp/Bs1770TruePeakDetector.h"
#include "dsp/CpuFeatures.h"
#include "dsp/TruePeakDetector.h"
#include "support/Levels.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <vector>

namespace krel
{
namespace
{
using test_levels::toDb;
using test_signals::pi;

// The reading of each step of a stereo signal, pushed in runs of runLength.
std::vector<float> readings (TruePeakDetector& detector, const std::vector<float>& left, const std::vector<float>& right,
                             int runLength = TruePeakDetector::maxRun)
{
    std::vector<float> frames (2 * left.size()), result (left.size());
    for (std::size_t n = 0; n < left.size(); ++n)
    {
        frames[2 * n] = left[n];
        frames[2 * n + 1] = right[n];
    }
    for (std::size_t start = 0; start < left.size(); start += static_cast<std::size_t> (runLength))
    {
        const int n = std::min (runLength, static_cast<int> (left.size() - start));
        detector.pushRun (frames.data() + 2 * start, n, result.data() + start);
    }
    return result;
}

// A signal in the left channel, silence in the right.
std::vector<float> readings (TruePeakDetector& detector, const std::vector<float>& signal)
{
    return readings (detector, signal, std::vector<float> (signal.size(), 0.0f));
}

float maxFrom (const std::vector<float>& values, std::size_t first)
{
    return *std::max_element (values.begin() + static_cast<std::ptrdiff_t> (first), values.end());
}

std::vector<float> toFloat (const std::vector<double>& x)
{
    return std::vector<float> (x.begin(), x.end());
}

std::vector<float> sine (double sampleRate, double frequency, double phase, double amplitude, int length)
{
    return toFloat (test_signals::sine (sampleRate, frequency, phase, amplitude, static_cast<std::size_t> (length)));
}

// Random multi-tone up to 0.4 fs or 20 kHz: rich in inter-sample peaks, reproducible.
std::vector<float> multiTone (double sampleRate, int length, unsigned seed, double amplitude)
{
    const auto sum = test_signals::randomToneSum (sampleRate, static_cast<std::size_t> (length), seed, 12, 50.0,
                                                  std::min (0.4 * sampleRate, 20000.0));
    const double scale = amplitude / *std::max_element (sum.begin(), sum.end(), [] (double a, double b) { return std::abs (a) < std::abs (b); });
    std::vector<float> result (sum.size());
    for (std::size_t n = 0; n < sum.size(); ++n)
        result[n] = static_cast<float> (std::abs (scale) * sum[n]);
    return result;
}

TEST (TruePeakDetector, DelayIsTheSameAtEveryRate)
{
    EXPECT_EQ (TruePeakDetector::getDelay(), 43);
}

class DetectorAtRate : public ::testing::TestWithParam<double>
{
protected:
    void SetUp() override { detector.prepare (GetParam()); }
    TruePeakDetector detector;
};

TEST_P (DetectorAtRate, QuarterRateSineBetweenItsPeaksReadsFullScale)
{
    // Samples at +-1/sqrt2: the sample peak says -3 dB, the true peak is 0 dB.
    const auto signal = sine (GetParam(), GetParam() / 4.0, pi / 4.0, 1.0, 2000);
    const float reading = maxFrom (readings (detector, signal), 200);
    EXPECT_NEAR (toDb (reading), 0.0, 0.1);
}

TEST_P (DetectorAtRate, SilenceReadsNothingEvenAfterLoudAudioAndClear)
{
    readings (detector, multiTone (GetParam(), 4000, 7, 1.0));
    detector.clear();
    const auto afterClear = readings (detector, std::vector<float> (1000, 0.0f));
    EXPECT_EQ (maxFrom (afterClear, 0), 0.0f);
}

TEST_P (DetectorAtRate, SingleFullScaleSampleReadsAtLeastFullScaleWithinTheDetectorDelay)
{
    std::vector<float> impulse (400, 0.0f);
    const int at = 100;
    impulse[at] = 1.0f;
    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE (channel);
        detector.clear();
        const std::vector<float> silence (impulse.size(), 0.0f);
        const auto values = channel == 0 ? readings (detector, impulse, silence) : readings (detector, silence, impulse);

        EXPECT_GE (maxFrom (values, 0), 1.0f);

        // The guard's lookahead relies on the peak being found within one sample of getDelay().
        const auto firstFull = std::find_if (values.begin(), values.end(), [] (float v) { return v >= 1.0f; }) - values.begin();
        EXPECT_LE (firstFull, at + TruePeakDetector::getDelay() + 1);
        EXPECT_GE (firstFull, at + TruePeakDetector::getDelay() - 1);
    }
}

// The reading is the louder channel's: each channel is read as if it were alone.
TEST_P (DetectorAtRate, StereoReadingIsTheLargerOfTheChannelsReadAlone)
{
    const auto left = multiTone (GetParam(), 3000, 41, 1.0), right = multiTone (GetParam(), 3000, 42, 0.9);
    const std::vector<float> silence (left.size(), 0.0f);
    const auto both = readings (detector, left, right);
    detector.clear();
    const auto leftAlone = readings (detector, left, silence);
    detector.clear();
    const auto rightAlone = readings (detector, silence, right);

    int rightLouder = 0;
    for (std::size_t n = 0; n < both.size(); ++n)
    {
        ASSERT_EQ (both[n], std::max (leftAlone[n], rightAlone[n])) << "step " << n;
        rightLouder += rightAlone[n] > leftAlone[n] ? 1 : 0;
    }
    // Both channels really led somewhere.
    EXPECT_GT (rightLouder, 100);
    EXPECT_LT (rightLouder, static_cast<int> (both.size()) - 100);
}

INSTANTIATE_TEST_SUITE_P (Rates, DetectorAtRate, ::testing::Values (44100.0, 48000.0, 96000.0, 192000.0));

// Steady sines: the true peak is the amplitude, whatever the sampling phase. The first rows
// put the crest half-way between the detector's positions for good (rational frequency): only
// the parabolic refinement reads them right. Above 100 kHz there are two positions per sample,
// so ultrasonic tones get a wider tolerance there. The reading includes the BS.1770-4 meter's,
// which overshoots some high tones: there the expected reading is the meter's.
struct SineCase
{
    double sampleRate, frequency, phase, toleranceDb;
};

std::ostream& operator<< (std::ostream& os, const SineCase& c)
{
    return os << c.sampleRate << " Hz, " << c.frequency << " Hz tone, phase " << c.phase;
}

TEST (TruePeakDetector, SteadySinesReadTheirAmplitude)
{
    constexpr double audio = 0.03, ultrasonic = 0.1;
    const SineCase cases[] = {
        { 48000.0, 12000.0, pi / 32.0, audio },      { 48000.0, 16000.0, pi / 24.0, audio },
        { 44100.0, 11025.0, pi / 32.0, audio },      { 96000.0, 32000.0, pi / 24.0, audio },
        { 192000.0, 24000.0, pi / 16.0, audio },     { 192000.0, 48000.0, pi / 8.0, ultrasonic },
        { 192000.0, 64000.0, pi / 6.0, ultrasonic }, { 192000.0, 20000.0, 0.4, audio },
        { 192000.0, 40000.0, 1.1, ultrasonic },      { 44100.0, 100.0, 0.0, audio },
        { 44100.0, 997.0, 1.0, audio },              { 44100.0, 14700.0, 0.5, audio },
        { 44100.0, 17000.0, 0.2, audio },            { 44100.0, 19000.0, 2.0, audio },
        { 44100.0, 20000.0, 0.7, audio },            { 48000.0, 6000.0, pi / 8.0, audio },
        { 48000.0, 20000.0, 0.0, audio },            { 48000.0, 21000.0, 1.3, audio },
        { 96000.0, 20000.0, 0.4, audio },            { 96000.0, 40000.0, 0.9, audio },
    };
    constexpr double amplitude = 0.8;
    double worstDb = 0.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c);
        TruePeakDetector detector;
        detector.prepare (c.sampleRate);
        const auto signal = sine (c.sampleRate, c.frequency, c.phase, amplitude, 6000);
        // Skip the onset: a sine that starts abruptly is not band-limited there.
        Bs1770TruePeakDetector meter;
        meter.clear();
        meter.pushBlock (signal.data(), 500);
        const double expected = std::max (amplitude, static_cast<double> (meter.pushBlock (signal.data() + 500, 5500)));
        const double errorDb = toDb (maxFrom (readings (detector, signal), 500) / expected);
        EXPECT_NEAR (errorDb, 0.0, c.toleranceDb);
        if (c.toleranceDb == audio && std::abs (errorDb) > std::abs (worstDb))
            worstDb = errorDb;
    }
    std::printf ("[          ] worst steady-sine error in the audio band: %+.4f dB\n", worstDb);
}

// Every reading has the same bits whatever the kernel set and the run lengths, and across a
// store()/prime() stretch: the baseline pushed one step at a time, without a stretch, is the
// reference for all of them.
struct KernelCase
{
    bool wide;
    int runLength;
    int storedSamples;   // 0: no plain-delay stretch
};

std::ostream& operator<< (std::ostream& os, const KernelCase& c)
{
    return os << (c.wide ? "wide" : "baseline") << " kernels, runs of " << c.runLength << ", " << c.storedSamples
              << " samples stored";
}

class DetectorKernels : public ::testing::TestWithParam<KernelCase> {};

TEST_P (DetectorKernels, ReadsTheSameBitsAsTheBaselineOneStepAtATime)
{
    const auto& c = GetParam();
    if (c.wide && ! CpuFeatures::hasAvx2AndFma())
        GTEST_SKIP() << "this processor lacks AVX2: only the SSE2 kernels can run here";

    // Loud, quiet, then loud again, different in each channel.
    auto left = multiTone (48000.0, 3001, 31, 1.2), right = multiTone (48000.0, 3001, 33, 1.0);
    const auto quiet = sine (48000.0, 997.0, 0.3, 0.2, 700);
    const auto burstLeft = multiTone (48000.0, 1501, 32, 1.0), burstRight = multiTone (48000.0, 1501, 34, 1.3);
    left.insert (left.end(), quiet.begin(), quiet.end());
    right.insert (right.end(), quiet.begin(), quiet.end());
    left.insert (left.end(), burstLeft.begin(), burstLeft.end());
    right.insert (right.end(), burstRight.begin(), burstRight.end());

    TruePeakDetector reference, detector;
    reference.allowWideKernels (false);
    reference.prepare (48000.0);
    detector.allowWideKernels (c.wide);
    detector.prepare (48000.0);
    ASSERT_FALSE (reference.usesWideKernels());
    ASSERT_EQ (detector.usesWideKernels(), c.wide);

    const auto expected = readings (reference, left, right, 1);

    // The stretch ends inside the quiet part, where the guard returns from its plain delay.
    const std::size_t storeTo = 3500, storeFrom = storeTo - static_cast<std::size_t> (c.storedSamples);
    std::vector<float> actual;
    for (std::size_t start = 0; start < left.size();)
    {
        if (start >= storeFrom && start < storeTo)
        {
            detector.store (left[start], right[start]);
            if (++start == storeTo)
                detector.prime();
            actual.push_back (expected[actual.size()]);   // no reading while stored
            continue;
        }
        const std::size_t end = std::min ({ start + static_cast<std::size_t> (c.runLength), left.size(),
                                            start < storeFrom ? storeFrom : left.size() });
        const std::vector<float> l (left.begin() + static_cast<std::ptrdiff_t> (start), left.begin() + static_cast<std::ptrdiff_t> (end));
        const std::vector<float> r (right.begin() + static_cast<std::ptrdiff_t> (start), right.begin() + static_cast<std::ptrdiff_t> (end));
        const auto values = readings (detector, l, r, c.runLength);
        actual.insert (actual.end(), values.begin(), values.end());
        start = end;
    }
    ASSERT_EQ (actual.size(), expected.size());
    for (std::size_t n = 0; n < expected.size(); ++n)
        ASSERT_EQ (actual[n], expected[n]) << "step " << n;
}

INSTANTIATE_TEST_SUITE_P (KernelsRunsAndStretches, DetectorKernels,
                          ::testing::Values (KernelCase { false, 64, 0 }, KernelCase { false, 7, 250 }, KernelCase { true, 1, 0 },
                                             KernelCase { true, 2, 3 }, KernelCase { true, 7, 9 }, KernelCase { true, 64, 8 },
                                             KernelCase { true, 150, 250 }));
} // namespace
} // namespace krel
