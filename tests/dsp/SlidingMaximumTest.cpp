#include "dsp/SlidingMaximum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace krel
{
class SlidingMaximumWindows : public ::testing::TestWithParam<int> {};

TEST_P (SlidingMaximumWindows, EqualsTheLargestOfTheLastValuesEvenAfterClear)
{
    const int window = GetParam();
    SlidingMaximum maximum;
    maximum.prepare (window);
    std::mt19937 random (11);
    std::uniform_real_distribution<double> value (0.0, 1.0);
    for (int round = 0; round < 2; ++round)
    {
        maximum.clear();
        std::vector<double> pushed;
        for (int n = 0; n < 500; ++n)
        {
            // Runs of equal and falling values as well as random ones.
            const double v = n % 50 < 10 ? 0.5 : n % 50 < 20 ? 1.0 - 0.01 * (n % 50) : value (random);
            pushed.push_back (v);
            const auto from = pushed.size() > (size_t) window ? pushed.end() - window : pushed.begin();
            ASSERT_EQ (maximum.push (v), *std::max_element (from, pushed.end())) << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Lengths, SlidingMaximumWindows, ::testing::Values (1, 2, 81));

TEST (SlidingMaximum, NegativeValuesAfterClearIgnoreTheMissingOnes)
{
    // The guard's gain computer pushes negated gains: before the window fills, only what was
    // pushed may count, never a stand-in for the values not there yet.
    SlidingMaximum maximum;
    maximum.prepare (8);
    maximum.push (3.0);
    maximum.clear();
    const double pushed[] = { -0.5, -0.7, -0.2, -0.9 };
    const double expected[] = { -0.5, -0.5, -0.2, -0.2 };
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ (maximum.push (pushed[n]), expected[n]) << n;
}
} // namespace krel
