#include "engine/CpuFeatures.h"
#include "engine/TruePeakDetector.h"
#include "support/Levels.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <vector>

namespace
{
using test_levels::toDb;
using test_signals::pi;

// Reading after each push, starting from a zero peak each time, as the meters use it.
std::vector<float> readings (TruePeakDetector& detector, const std::vector<float>& signal)
{
    std::vector<float> result;
    result.reserve (signal.size());
    for (float x : signal)
    {
        float peak = 0.0f;
        detector.push (x, peak);
        result.push_back (peak);
    }
    return result;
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

TEST (TruePeakDetector, SameStagesAndDelayAtEveryRate)
{
    for (double sampleRate : { 44100.0, 48000.0, 96000.0, 100000.0, 176400.0, 192000.0 })
    {
        SCOPED_TRACE (sampleRate);
        TruePeakDetector detector;
        detector.prepare (sampleRate);
        EXPECT_EQ (detector.getNumPhases(), 4);
        EXPECT_EQ (detector.getDelay(), 43);
    }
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
    const auto values = readings (detector, impulse);

    EXPECT_GE (maxFrom (values, 0), 1.0f);

    // The guard's lookahead relies on the peak being found within one sample of getDelay().
    const auto firstFull = std::find_if (values.begin(), values.end(), [] (float v) { return v >= 1.0f; }) - values.begin();
    EXPECT_LE (firstFull, at + detector.getDelay() + 1);
    EXPECT_GE (firstFull, at + detector.getDelay() - 1);
}

// A detector fed through store() and prime() continues exactly as one that pushed all along.
TEST_P (DetectorAtRate, StoreThenPrimeContinuesLikeUninterruptedPushes)
{
    for (int storedSamples : { 3, 8, 9, 250 })
    {
        SCOPED_TRACE (storedSamples);
        const auto signal = multiTone (GetParam(), 1200 + storedSamples, 11, 0.9);
        const std::size_t storeFrom = 600, storeTo = storeFrom + static_cast<std::size_t> (storedSamples);

        TruePeakDetector reference;
        reference.prepare (GetParam());
        const auto expected = readings (reference, signal);

        detector.clear();
        std::vector<float> actual;
        for (std::size_t n = 0; n < signal.size(); ++n)
        {
            if (n >= storeFrom && n < storeTo)
            {
                detector.store (signal[n]);
                actual.push_back (0.0f);
                continue;
            }
            if (n == storeTo)
                detector.prime();
            float peak = 0.0f;
            detector.push (signal[n], peak);
            actual.push_back (peak);
        }

        // The first push after priming has no earlier points for its parabola; from the second
        // on, every reading must match bit for bit.
        for (std::size_t n = storeTo + 1; n < signal.size(); ++n)
            ASSERT_EQ (actual[n], expected[n]) << "push " << n;
    }
}

TEST_P (DetectorAtRate, IdleThresholdDoesNotHideAPeakThatRisesAboveIt)
{
    // Loud, then long and quiet (the idle path), then loud again.
    const double rate = GetParam();
    auto signal = multiTone (rate, 3000, 3, 1.0);
    const auto quiet = sine (rate, 997.0, 0.3, 0.2, 3000);
    const auto burst = multiTone (rate, 3000, 5, 1.0);
    signal.insert (signal.end(), quiet.begin(), quiet.end());
    signal.insert (signal.end(), burst.begin(), burst.end());

    TruePeakDetector reference;
    reference.prepare (rate);
    detector.setIdleThreshold (0.75f);
    const auto expected = readings (reference, signal);
    const auto actual = readings (detector, signal);

    // Block maxima of the burst agree: the idle path reads only the points themselves, which is
    // enough while they stay below the threshold, but it must hand over as soon as one rises above.
    const std::size_t block = 150;
    for (std::size_t start = 6000; start + block <= signal.size(); start += block)
    {
        const float expectedMax = *std::max_element (expected.begin() + static_cast<std::ptrdiff_t> (start), expected.begin() + static_cast<std::ptrdiff_t> (start + block));
        const float actualMax = *std::max_element (actual.begin() + static_cast<std::ptrdiff_t> (start), actual.begin() + static_cast<std::ptrdiff_t> (start + block));
        if (expectedMax >= 0.8f)
        {
            EXPECT_NEAR (toDb (actualMax), toDb (expectedMax), 0.001) << "block at " << start;
        }
    }

    // While quiet, the idle readings never exceed what the full path reads there.
    EXPECT_LE (maxFrom (std::vector<float> (actual.begin() + 3200, actual.begin() + 5900), 0),
               maxFrom (std::vector<float> (expected.begin() + 3200, expected.begin() + 5900), 0));
}

INSTANTIATE_TEST_SUITE_P (Rates, DetectorAtRate, ::testing::Values (44100.0, 48000.0, 96000.0, 192000.0));

// Steady sines: the true peak is the amplitude, whatever the sampling phase. The first rows
// put the crest half-way between the detector's positions for good (rational frequency): only
// the parabolic refinement reads them right. Above 100 kHz there are two positions per sample,
// so ultrasonic tones get a wider tolerance there.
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
        const double errorDb = toDb (maxFrom (readings (detector, signal), 500) / amplitude);
        EXPECT_NEAR (errorDb, 0.0, c.toleranceDb);
        if (c.toleranceDb == audio && std::abs (errorDb) > std::abs (worstDb))
            worstDb = errorDb;
    }
    std::printf ("[          ] worst steady-sine error in the audio band: %+.4f dB\n", worstDb);
}
// The AVX2+FMA first stage against the SSE2 baseline, push by push, on the full and on the idle
// path and across a store()/prime() stretch. The two differ only in how the first stage's 160
// products are rounded and added: each sum may move by 160 float roundings of the sum of the
// products' magnitudes (the interpolator's absolute gain is below 2), and the second stage
// (absolute gain below 1.5) and the parabola carry that on, so readings agree within
// 4 * 160 * 2^-24 * 2 * 1.5 of the largest input.
struct WideCase
{
    double sampleRate;
    float idleThreshold;
    unsigned seed;
};

std::ostream& operator<< (std::ostream& os, const WideCase& c)
{
    return os << c.sampleRate << " Hz, idle threshold " << c.idleThreshold << ", seed " << c.seed;
}

class DetectorKernels : public ::testing::TestWithParam<WideCase> {};

TEST_P (DetectorKernels, WideKernelsReadLikeTheBaselineWithinFloatRounding)
{
    if (! CpuFeatures::hasAvx2AndFma())
        GTEST_SKIP() << "this processor lacks AVX2 and FMA: only the SSE2 kernels can run here";

    const auto& c = GetParam();
    auto signal = multiTone (c.sampleRate, 4000, c.seed, 1.0);
    const auto quiet = sine (c.sampleRate, 997.0, 0.3, 0.2, 1000);
    signal.insert (signal.end(), quiet.begin(), quiet.end());
    const auto burst = multiTone (c.sampleRate, 2000, c.seed + 1, 1.3);
    signal.insert (signal.end(), burst.begin(), burst.end());
    const std::size_t storeFrom = 2500, storeTo = 2800;

    TruePeakDetector detectors[2];
    for (int wide = 0; wide < 2; ++wide)
    {
        detectors[wide].allowWideKernels (wide == 1);
        detectors[wide].prepare (c.sampleRate);
        detectors[wide].setIdleThreshold (c.idleThreshold);
    }
    ASSERT_FALSE (detectors[0].usesWideKernels());
    ASSERT_TRUE (detectors[1].usesWideKernels());

    const float tolerance = 4.0f * 160.0f * std::ldexp (1.0f, -24) * 2.0f * 1.5f * 1.3f;
    float largestDifference = 0.0f;
    for (std::size_t n = 0; n < signal.size(); ++n)
    {
        float peaks[2] = {};
        for (int wide = 0; wide < 2; ++wide)
        {
            if (n >= storeFrom && n < storeTo)
            {
                detectors[wide].store (signal[n]);
                continue;
            }
            if (n == storeTo)
                detectors[wide].prime();
            detectors[wide].push (signal[n], peaks[wide]);
            peaks[wide] = std::max (peaks[wide], detectors[wide].standardReading());
        }
        ASSERT_NEAR (peaks[1], peaks[0], tolerance) << "push " << n;
        largestDifference = std::max (largestDifference, std::abs (peaks[1] - peaks[0]));
    }
    // Both paths really ran their own arithmetic.
    EXPECT_GT (largestDifference, 0.0f);
}

INSTANTIATE_TEST_SUITE_P (RatesAndPaths, DetectorKernels,
                          ::testing::Values (WideCase { 44100.0, 0.0f, 21 }, WideCase { 48000.0, 0.7f, 22 },
                                             WideCase { 96000.0, 0.5f, 23 }, WideCase { 192000.0, 0.0f, 24 }));
// A run of pushes gives what pushes one at a time give, bit for bit, on either kernel and for
// runs of odd and even lengths (the wide kernels take steps two at a time).
struct RunCase
{
    bool wide;
    int runLength;
};

std::ostream& operator<< (std::ostream& os, const RunCase& c)
{
    return os << (c.wide ? "wide" : "baseline") << " kernels, runs of " << c.runLength;
}

class DetectorRuns : public ::testing::TestWithParam<RunCase> {};

TEST_P (DetectorRuns, RunReadsLikeSinglePushes)
{
    const auto& c = GetParam();
    if (c.wide && ! CpuFeatures::hasAvx2AndFma())
        GTEST_SKIP() << "this processor lacks AVX2 and FMA: only the SSE2 kernels can run here";

    // Loud, then quiet enough to idle the second stage, then loud again.
    auto signal = multiTone (48000.0, 3001, 31, 1.2);
    const auto quiet = sine (48000.0, 997.0, 0.3, 0.2, 700);
    signal.insert (signal.end(), quiet.begin(), quiet.end());
    const auto burst = multiTone (48000.0, 1501, 32, 1.0);
    signal.insert (signal.end(), burst.begin(), burst.end());

    TruePeakDetector single, runs;
    for (auto* detector : { &single, &runs })
    {
        detector->allowWideKernels (c.wide);
        detector->prepare (48000.0);
        detector->setIdleThreshold (0.7f);
    }
    ASSERT_EQ (runs.usesWideKernels(), c.wide);

    std::vector<float> found (signal.size()), standard (signal.size());
    for (std::size_t start = 0; start < signal.size(); start += static_cast<std::size_t> (c.runLength))
    {
        const int n = std::min (c.runLength, static_cast<int> (signal.size() - start));
        runs.pushRun (signal.data() + start, n, found.data() + start, standard.data() + start);
    }
    for (std::size_t n = 0; n < signal.size(); ++n)
    {
        float peak = 0.0f;
        single.push (signal[n], peak);
        ASSERT_EQ (found[n], peak) << "step " << n;
        ASSERT_EQ (standard[n], single.standardReading()) << "step " << n;
    }
}

INSTANTIATE_TEST_SUITE_P (KernelsAndRunLengths, DetectorRuns,
                          ::testing::Values (RunCase { false, 1 }, RunCase { false, 64 }, RunCase { true, 1 },
                                             RunCase { true, 2 }, RunCase { true, 7 }, RunCase { true, 64 },
                                             RunCase { true, 150 }));
} // namespace
