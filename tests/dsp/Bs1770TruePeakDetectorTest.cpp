/*
 * Checks the true-peak detector three ways: its reading of several test signals against the test
 * code's double-precision meter, its block path against its own sample-by-sample path, and
 * clear(). The block test runs every chunking with the SSE2 kernel allowed and not allowed, and
 * feeds both detectors the same samples, so any difference in returned peaks or in the state left
 * for the flush shows up. Signals come from signalCases(), shared by both parameterised suites.
 */
#include "dsp/Bs1770TruePeakDetector.h"
#include "support/Bs1770TruePeakMeter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace krel
{
namespace
{
using test_signals::pi;

// The test code's own reading of the same meter, in double precision.
double referenceTruePeak (const std::vector<double>& x)
{
    juce::AudioBuffer<double> buffer (1, static_cast<int> (x.size()));
    std::copy (x.begin(), x.end(), buffer.getWritePointer (0));
    return bs1770_true_peak::truePeak (buffer);
}

// Converts each sample to float and hands the same peak variable to every push, starting at zero.
// The flushLength() zeros then push out what is still in the filter history, as the impulse on the
// last sample needs.
double detectorTruePeak (const std::vector<double>& x)
{
    Bs1770TruePeakDetector detector;
    detector.clear();
    float peak = 0.0f;
    for (double v : x)
        detector.push (static_cast<float> (v), peak);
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

// The fixed seed makes each call with the same arguments return the same samples, and clamping at
// plus or minus 0.9 gives flat runs at that level.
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
        { "quarter-rate sine at 45 degrees", test_signals::sine (1.0, 0.25, pi / 4.0, 1.0, 400) },
        { "tone at 0.46 fs", test_signals::sine (1.0, 0.46, 0.3, 0.8, 600) },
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
    // Compared in dB, so the 0.0005 tolerance is relative to the level, and it absorbs the
    // float-versus-double difference.
    EXPECT_NEAR (20.0 * std::log10 (detectorTruePeak (x)), 20.0 * std::log10 (expected), 0.0005);
}

INSTANTIATE_TEST_SUITE_P (Signals, Bs1770Reading, ::testing::ValuesIn (signalCases()));

// The processor's meters read whole blocks: pushBlock must give, block by block, exactly the peaks
// push() gives sample by sample, with the SSE2 kernel and with the portable code, for any block
// sizes (the kernel takes four steps at a time and a line of 256), and leave the state push() would.
struct Chunking
{
    std::string name;
    std::vector<int> sizes;   // repeated cyclically
};

std::ostream& operator<< (std::ostream& os, const Chunking& c)
{
    return os << c.name;
}

// Seed 17 keeps the 40 sizes fixed between runs; drawn from 1 to 600, they fall below, at and
// above a 256-sample line.
std::vector<int> randomSizes()
{
    std::mt19937 random (17);
    std::uniform_int_distribution<int> size (1, 600);
    std::vector<int> sizes (40);
    for (auto& n : sizes)
        n = size (random);
    return sizes;
}

class Bs1770Blocks : public ::testing::TestWithParam<std::tuple<Chunking, bool>>
{
};

TEST_P (Bs1770Blocks, ReadExactlyAsSampleBySample)
{
    const auto& [chunking, vectorKernel] = GetParam();
    Bs1770TruePeakDetector blocks;
    blocks.allowVectorKernel (vectorKernel);
#if ! defined(KREL_DETECTOR_SCALAR) && (defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64))
    // With an SSE2 build the flag must really switch kernels; elsewhere only the portable rows
    // run.
    ASSERT_EQ (blocks.usesVectorKernel(), vectorKernel);
#else
    if (vectorKernel)
        GTEST_SKIP() << "this build has no SSE2 kernel";
#endif

    for (const auto& signal : signalCases())
    {
        SCOPED_TRACE (signal.name);
        std::vector<float> x (signal.samples.begin(), signal.samples.end());
        Bs1770TruePeakDetector samples;
        // blocks is reused for every signal, so it is cleared; samples is built fresh inside the
        // loop.
        blocks.clear();

        // A few steps through push() first: pushBlock starts from the state push() leaves.
        std::size_t position = 0;
        // Five steps leave pushBlock starting off a multiple of four, away from the kernel's
        // alignment.
        for (; position < 5; ++position)
        {
            float a = 0.0f, b = 0.0f;
            samples.push (x[position], a);
            blocks.push (x[position], b);
        }

        for (std::size_t b = 0; position < x.size(); ++b)
        {
            // Sizes repeat cyclically and the last block is cut to what remains, e.g. 700 on 2000
            // samples gives 700, 700 and then 595 after the first five.
            const auto n = std::min (static_cast<std::size_t> (chunking.sizes[b % chunking.sizes.size()]), x.size() - position);
            // Restarts at zero each block, so expected is the peak of this block alone, and
            // ASSERT_EQ demands it bit for bit.
            float expected = 0.0f;
            for (std::size_t i = position; i < position + n; ++i)
                samples.push (x[i], expected);
            ASSERT_EQ (blocks.pushBlock (x.data() + position, static_cast<int> (n)), expected) << "block at " << position;
            position += n;
        }

        // The flush through push() brings out the same tail: the history was handed back intact.
        for (int i = 0; i < Bs1770TruePeakDetector::flushLength(); ++i)
        {
            float a = 0.0f, b = 0.0f;
            samples.push (0.0f, a);
            blocks.push (0.0f, b);
            // Equal flush outputs at every step show pushBlock left the same history as push().
            ASSERT_EQ (a, b) << "flush step " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (
    Chunkings, Bs1770Blocks,
    ::testing::Combine (::testing::Values (Chunking { "single steps", { 1 } }, Chunking { "threes", { 3 } },
                                           Chunking { "fours", { 4 } }, Chunking { "mixed small", { 5, 11, 2, 8 } },
                                           Chunking { "one line", { 256 } }, Chunking { "one over a line", { 257 } },
                                           Chunking { "several lines", { 700 } }, Chunking { "random", randomSizes() }),
                        ::testing::Bool()),
    [] (const auto& row) {
        // Spaces become underscores because test names take no spaces, e.g.
        // "mixed_small_portable".
        std::string name = std::get<0> (row.param).name + (std::get<1> (row.param) ? "_vector" : "_portable");
        std::replace (name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST (Bs1770TruePeakDetector, ClearForgetsEarlierAudio)
{
    Bs1770TruePeakDetector detector;
    float peak = 0.0f;
    for (double v : clippedNoise (5, 100))
        detector.push (static_cast<float> (v), peak);
    // After clear(), 30 zeros must read exactly zero: no trace of the noise may remain.
    detector.clear();
    peak = 0.0f;
    for (int i = 0; i < 30; ++i)
        detector.push (0.0f, peak);
    EXPECT_EQ (peak, 0.0f);
}
} // namespace
} // namespace krel
