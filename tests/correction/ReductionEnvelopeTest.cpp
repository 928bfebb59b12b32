// The reduction envelope: nothing away from its places, the full reduction over each place and its
// hold, smooth raised-cosine ramps, the deeper place where two meet, and a range read as the largest
// of its frames.
#include "ReductionEnvelope.h"

#include <gtest/gtest.h>

#include <cmath>

namespace krel
{
namespace
{
    TEST (ReductionEnvelope, LowersOnlyAroundItsPlacesAndRampsSmoothly)
    {
        const int hold = 100, ramp = 400;
        const ReductionEnvelope envelope ({ { 10000, 10050, 1.5 }, { 11000, 11010, 3.0 }, { 50000, 50001, 0.5 } }, hold, ramp);

        EXPECT_DOUBLE_EQ (envelope.largestReductionDb(), 3.0);
        EXPECT_EQ (envelope.reductionDbAt (0), 0.0);
        EXPECT_EQ (envelope.reductionDbAt (10000 - hold - ramp), 0.0);
        EXPECT_EQ (envelope.reductionDbAt (30000), 0.0);
        EXPECT_EQ (envelope.reductionDbAt (50001 + hold + ramp), 0.0);
        EXPECT_DOUBLE_EQ (envelope.reductionDbAt (10000 - hold), 1.5);
        EXPECT_DOUBLE_EQ (envelope.reductionDbAt (10049 + hold), 1.5);
        EXPECT_LT (envelope.reductionDbAt (10050 + hold), 1.5);
        EXPECT_DOUBLE_EQ (envelope.reductionDbAt (11005), 3.0);
        EXPECT_DOUBLE_EQ (envelope.reductionDbAt (50000), 0.5);
        // Where the two ramps meet, the deeper of them.
        const double a = 1.5 * 0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * (10530 - 10149) / ramp));
        const double b = 3.0 * 0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * (10900 - 10530) / ramp));
        EXPECT_NEAR (envelope.reductionDbAt (10530), std::max (a, b), 1e-12);

        // Never negative, and no step between neighbouring frames larger than the ramp allows.
        double previous = envelope.reductionDbAt (9000), largestStep = 0.0;
        for (juce::int64 frame = 9001; frame < 52000; ++frame)
        {
            const double reduction = envelope.reductionDbAt (frame);
            ASSERT_GE (reduction, 0.0);
            largestStep = std::max (largestStep, std::abs (reduction - previous));
            previous = reduction;
        }
        EXPECT_LT (largestStep, 3.0 * juce::MathConstants<double>::pi / (2.0 * ramp) + 1e-9);
    }

    TEST (ReductionEnvelope, ARangeReadsItsLargestFrame)
    {
        const ReductionEnvelope envelope ({ { 700, 900, 2.0 }, { 3000, 3100, 1.0 } }, 50, 300);
        for (juce::int64 first = 0; first < 4000; first += 37)
            for (const int length : { 1, 64, 512 })
            {
                double expected = 0.0;
                for (juce::int64 frame = first; frame < first + length; ++frame)
                    expected = std::max (expected, envelope.reductionDbAt (frame));
                ASSERT_DOUBLE_EQ (envelope.largestReductionDbIn (first, first + length), expected) << first << " " << length;
            }
    }

    TEST (ReductionEnvelope, IgnoresPlacesThatLowerNothing)
    {
        const ReductionEnvelope envelope ({ { 100, 100, 2.0 }, { 300, 400, 0.0 }, { 500, 600, -1.0 } }, 10, 10);
        EXPECT_TRUE (envelope.isEmpty());
        EXPECT_EQ (envelope.reductionDbAt (350), 0.0);
    }
}
} // namespace krel
