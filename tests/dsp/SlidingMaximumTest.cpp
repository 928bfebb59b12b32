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
    std::mt19937 random (11);
    std::uniform_real_distribution<double> value (0.0, 1.0);
    std::vector<double> values, expected;
    for (int n = 0; n < 500; ++n)
    {
        // Runs of equal and falling values as well as random ones.
        values.push_back (n % 50 < 10 ? 0.5 : n % 50 < 20 ? 1.0 - 0.01 * (n % 50) : value (random));
        const auto from = values.size() > (size_t) window ? values.end() - window : values.begin();
        expected.push_back (*std::max_element (from, values.end()));
    }

    // One value at a time, then in runs of uneven lengths that end inside and across blocks.
    SlidingMaximum maximum;
    maximum.prepare (window);
    for (const bool inRuns : { false, true })
    {
        maximum.clear();
        std::vector<double> results (values);
        for (std::size_t start = 0, run = 1; start < values.size(); start += run, run = run % 37 + 5)
        {
            run = std::min (run, values.size() - start);
            if (inRuns)
                maximum.pushRun (results.data() + start, (int) run);
            else
                for (std::size_t n = start; n < start + run; ++n)
                    results[n] = maximum.push (values[n]);
        }
        for (std::size_t n = 0; n < values.size(); ++n)
            ASSERT_EQ (results[n], expected[n]) << (inRuns ? "in runs, " : "one at a time, ") << n;
    }
}

INSTANTIATE_TEST_SUITE_P (Lengths, SlidingMaximumWindows, ::testing::Values (1, 2, 3, 4, 7, 72, 81));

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
