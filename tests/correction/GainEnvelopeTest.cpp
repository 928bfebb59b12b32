// The gain envelope: unity away from its places, the full reduction over each place and its hold,
// smooth ramps, the deeper place where two meet, and a block applied as frames one by one.
#include "GainEnvelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace krel
{
namespace
{
    double toDb (double gain)   { return 20.0 * std::log10 (gain); }

    TEST (GainEnvelope, DipsOnlyAroundItsPlacesAndRampsSmoothly)
    {
        const int hold = 100, ramp = 400;
        const GainEnvelope envelope ({ { 10000, 10050, 1.5 }, { 11000, 11010, 3.0 }, { 50000, 50001, 0.5 } }, hold, ramp);

        EXPECT_DOUBLE_EQ (envelope.largestReductionDb(), 3.0);
        EXPECT_EQ (envelope.gainAt (0), 1.0);
        EXPECT_EQ (envelope.gainAt (10000 - hold - ramp), 1.0);
        EXPECT_EQ (envelope.gainAt (30000), 1.0);
        EXPECT_EQ (envelope.gainAt (50001 + hold + ramp), 1.0);
        EXPECT_NEAR (toDb (envelope.gainAt (10000 - hold)), -1.5, 1e-12);
        EXPECT_NEAR (toDb (envelope.gainAt (10049 + hold)), -1.5, 1e-12);
        EXPECT_GT (toDb (envelope.gainAt (10050 + hold)), -1.5);
        EXPECT_NEAR (toDb (envelope.gainAt (11005)), -3.0, 1e-12);
        // Where the two ramps meet, the deeper of them.
        const double a = 1.5 * 0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * (10530 - 10149) / ramp));
        const double b = 3.0 * 0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * (10900 - 10530) / ramp));
        EXPECT_NEAR (toDb (envelope.gainAt (10530)), -std::max (a, b), 1e-12);
        EXPECT_NEAR (toDb (envelope.gainAt (50000)), -0.5, 1e-12);

        // Never above 1, and no step between neighbouring frames larger than the ramp allows.
        double previous = envelope.gainAt (9000);
        double largestStepDb = 0.0;
        for (juce::int64 frame = 9001; frame < 52000; ++frame)
        {
            const double gain = envelope.gainAt (frame);
            ASSERT_LE (gain, 1.0);
            largestStepDb = std::max (largestStepDb, std::abs (toDb (gain) - toDb (previous)));
            previous = gain;
        }
        EXPECT_LT (largestStepDb, 3.0 * juce::MathConstants<double>::pi / (2.0 * ramp) + 1e-9);
    }

    TEST (GainEnvelope, ABlockGetsTheGainOfEachOfItsFrames)
    {
        const GainEnvelope envelope ({ { 700, 900, 2.0 } }, 50, 300);
        std::vector<float> left (2048, 0.5f), right (2048, -0.25f);
        for (int start = 0; start < 2048; start += 129)
        {
            const int n = std::min (129, 2048 - start);
            float* channels[] { left.data() + start, right.data() + start };
            envelope.apply (channels, 2, start, n);
        }
        for (int i = 0; i < 2048; ++i)
        {
            ASSERT_FLOAT_EQ (left[(size_t) i], (float) (0.5 * (float) envelope.gainAt (i))) << i;
            ASSERT_FLOAT_EQ (right[(size_t) i], (float) (-0.25 * (float) envelope.gainAt (i))) << i;
        }
    }

    TEST (GainEnvelope, IgnoresPlacesThatLowerNothing)
    {
        const GainEnvelope envelope ({ { 100, 100, 2.0 }, { 300, 400, 0.0 }, { 500, 600, -1.0 } }, 10, 10);
        EXPECT_TRUE (envelope.isEmpty());
        EXPECT_EQ (envelope.gainAt (350), 1.0);
    }
}
} // namespace krel
