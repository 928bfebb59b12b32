// The covering-array generator the ceiling table is built from.
#include "support/PairwiseCover.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>

namespace krel
{
class PairwiseCoverOf : public ::testing::TestWithParam<std::vector<int>> {};

TEST_P (PairwiseCoverOf, CoversEveryPairWithFewerRowsThanTheProduct)
{
    const auto levels = GetParam();
    const auto rows = pairwise_cover::generate (levels);
    EXPECT_TRUE (pairwise_cover::coversAllPairs (rows, levels));

    // The product of all level counts is the number of rows in the full table, which is the most
    // rows a pairwise cover should need.
    const int product = std::accumulate (levels.begin(), levels.end(), 1, std::multiplies<>());
    std::vector<int> sorted (levels);
    std::sort (sorted.rbegin(), sorted.rend());
    // The two largest factors alone need one row for each pair of their levels. For { 6, 2, 4, 3,
    // 4, 2, 4 } they sort to 6, 4, 4, 4, 3, 2, 2, so the bound is 24 against a product of 4608. A
    // single factor { 5 } gives 5.
    const int lowerBound = sorted.size() > 1 ? sorted[0] * sorted[1] : sorted[0];
    EXPECT_GE ((int) rows.size(), lowerBound);
    EXPECT_LE ((int) rows.size(), std::max (lowerBound, product));
    // With two factors the bound and the product are equal ({ 3, 4 }: 12 and 12), so only three or
    // more factors can save rows ({ 2, 2, 2 }: at least 4, fewer than 8).
    if (levels.size() > 2)
    {
        EXPECT_LT ((int) rows.size(), product);
    }
}

INSTANTIATE_TEST_SUITE_P (Factors, PairwiseCoverOf,
                          ::testing::Values (std::vector<int> { 5 }, std::vector<int> { 3, 4 },
                                             std::vector<int> { 2, 2, 2 }, std::vector<int> { 3, 3, 3, 3 },
                                             std::vector<int> { 6, 2, 4, 3, 4, 2, 4 }, std::vector<int> { 1, 3, 2, 5 }));

// The check itself must see a missing pair and an out-of-range value.
TEST (PairwiseCover, CheckRejectsAMissingPairAndAnOutOfRangeValue)
{
    const std::vector<int> levels { 2, 2 };
    EXPECT_TRUE (pairwise_cover::coversAllPairs ({ { 0, 0 }, { 0, 1 }, { 1, 0 }, { 1, 1 } }, levels));
    EXPECT_FALSE (pairwise_cover::coversAllPairs ({ { 0, 0 }, { 0, 1 }, { 1, 0 } }, levels));
    // The fourth row has the value 2 where the factor has only levels 0 and 1, and the pair (1, 1)
    // is still absent.
    EXPECT_FALSE (pairwise_cover::coversAllPairs ({ { 0, 0 }, { 0, 1 }, { 1, 0 }, { 1, 2 } }, levels));
}
} // namespace krel
