#include "dsp/CpuFeatures.h"
#include "dsp/NyquistBandSplitter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace krel
{
namespace
{
using test_signals::pi;
constexpr int split = NyquistBandSplitter::halfLength;

// The band's amplitude for a steady sine at a fraction of the sample rate: left carries the sine,
// right its quadrature, so together their band values trace the band's envelope.
double bandAmplitude (double frequency)
{
    NyquistBandSplitter splitter;
    splitter.prepare (4 * split);
    double largest = 0.0;
    for (int n = 0; n < 1000; ++n)
    {
        splitter.write (std::sin (2.0 * pi * frequency * n), std::cos (2.0 * pi * frequency * n));
        double left = 0.0, right = 0.0;
        splitter.bandAt (split, left, right);
        if (n >= 3 * split)
            largest = std::max (largest, std::hypot (left, right));
    }
    return largest;
}

struct BandCase
{
    double frequency;   // of the sample rate
    double lowest, highest;
};

class BandEdges : public ::testing::TestWithParam<BandCase> {};
} // namespace

// Up to 0.44 of the rate the band holds nothing (the rest passes it whole); from 0.49 up
// it holds everything (the rest nothing), to within about 57 dB.
TEST_P (BandEdges, BandHoldsOnlyWhatLiesCloseToHalfTheRate)
{
    const auto& c = GetParam();
    const double amplitude = bandAmplitude (c.frequency);
    EXPECT_GE (amplitude, c.lowest) << c.frequency;
    EXPECT_LE (amplitude, c.highest) << c.frequency;
}

INSTANTIATE_TEST_SUITE_P (Frequencies, BandEdges,
                          ::testing::Values (BandCase { 0.001, 0.0, 0.0015 }, BandCase { 0.25, 0.0, 0.0015 },
                                             BandCase { 0.44, 0.0, 0.0015 }, BandCase { 0.467, 0.4, 0.6 },
                                             BandCase { 0.49, 0.9985, 1.0015 }, BandCase { 0.495, 0.9985, 1.0015 },
                                             BandCase { 0.4999, 0.9985, 1.0015 }));

TEST (NyquistBandSplitter, BandOfAnOlderSampleIsTheValueItHadWhenNew)
{
    // The guard recomputes band values from the history after a plain-delay stretch: they must
    // be exactly the ones it would have stored, and the input history exactly the input.
    NyquistBandSplitter splitter;
    const int history = 300;
    splitter.prepare (history);
    std::mt19937 random (5);
    std::uniform_real_distribution<double> noise (-1.0, 1.0);
    std::vector<double> inputs, bands;
    for (int n = 0; n < 1000; ++n)
    {
        const double left = noise (random);
        splitter.write (left, noise (random));
        inputs.push_back (left);
        double band[2];
        splitter.bandAt (split, band[0], band[1]);
        bands.push_back (band[0]);
    }
    const int newest = static_cast<int> (inputs.size()) - 1;
    for (int age = split; age + split < history; ++age)
    {
        double band[2];
        splitter.bandAt (age, band[0], band[1]);
        ASSERT_EQ (band[0], bands[(size_t) (newest - age + split)]) << age;
        ASSERT_EQ (splitter.inputAt (0, age), inputs[(size_t) (newest - age)]) << age;
    }
}

TEST (NyquistBandSplitter, AvxKernelGivesTheSse2KernelsBits)
{
    // The guard's output carries band values while it limits: whichever kernel runs, the same bits.
    if (! CpuFeatures::hasAvx2AndFma())
        GTEST_SKIP() << "this processor lacks AVX2: only the SSE2 kernel can run here";

    NyquistBandSplitter splitters[2];
    for (int wide = 0; wide < 2; ++wide)
    {
        splitters[wide].allowWideKernels (wide == 1);
        splitters[wide].prepare (4 * split);
    }
    ASSERT_FALSE (splitters[0].usesWideKernels());
    ASSERT_TRUE (splitters[1].usesWideKernels());

    std::mt19937 random (9);
    std::uniform_real_distribution<double> noise (-1.5, 1.5);
    for (int n = 0; n < 2000; ++n)
    {
        const double left = noise (random), right = noise (random);
        double bands[2][2];
        for (int wide = 0; wide < 2; ++wide)
        {
            splitters[wide].write (left, right);
            splitters[wide].bandAt (split + n % 7, bands[wide][0], bands[wide][1]);
        }
        ASSERT_EQ (bands[1][0], bands[0][0]) << n;
        ASSERT_EQ (bands[1][1], bands[0][1]) << n;
    }
}

namespace
{
// Several samples' bands in one call are the ones bandAt gives one at a time, bit for bit, on
// either kernel, for counts that do and do not fill the wide kernel's groups of four.
class BandRuns : public ::testing::TestWithParam<bool> {};

TEST_P (BandRuns, BandsOfARunAreTheSingleBands)
{
    const bool wide = GetParam();
    if (wide && ! CpuFeatures::hasAvx2AndFma())
        GTEST_SKIP() << "this processor lacks AVX2: only the SSE2 kernel can run here";

    NyquistBandSplitter splitter;
    splitter.allowWideKernels (wide);
    splitter.prepare (6 * split);
    ASSERT_EQ (splitter.usesWideKernels(), wide);

    std::mt19937 random (17);
    std::uniform_real_distribution<double> noise (-1.5, 1.5);
    for (int n = 0; n < 4 * split; ++n)
        splitter.write (noise (random), noise (random));

    for (const int count : { 1, 3, 4, 9, 64 })
        for (const int newestAge : { split, split + 5 })
        {
            std::vector<double> bands (static_cast<std::size_t> (2 * count));
            splitter.bandsAt (newestAge, count, bands.data());
            for (int k = 0; k < count; ++k)
            {
                double single[2];
                splitter.bandAt (newestAge + count - 1 - k, single[0], single[1]);
                ASSERT_EQ (bands[static_cast<std::size_t> (2 * k)], single[0]) << count << " from age " << newestAge << ", " << k;
                ASSERT_EQ (bands[static_cast<std::size_t> (2 * k + 1)], single[1]) << count << " from age " << newestAge << ", " << k;
            }
        }
}

INSTANTIATE_TEST_SUITE_P (Kernels, BandRuns, ::testing::Values (false, true),
                          [] (const ::testing::TestParamInfo<bool>& kernel) { return std::string (kernel.param ? "wide" : "baseline"); });
} // namespace
} // namespace krel
