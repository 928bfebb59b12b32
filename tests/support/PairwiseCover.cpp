/*
 * Builds a strength-two covering array greedily. PairSet keeps one flag per value pair of every
 * two factors, set while that pair is still uncovered. On each step, generate tries 40 candidate
 * rows, each started from a random open pair with the other factors filled in greedily. It keeps
 * the candidate that closes the most open pairs, closes those pairs, and repeats until none are
 * left. The generator has a fixed seed, so the table is the same on every run; coversAllPairs
 * checks any table by brute force, without PairSet.
 */
#include "support/PairwiseCover.h"

#include <algorithm>
#include <cstdint>
#include <random>

namespace krel
{
namespace
{
// Uncovered pairs, indexed by factor pair and the two values.
class PairSet
{
public:
    // Each factor pair (i, j) with i < j owns a block of levels[i] * levels[j] flags, starting at
    // offsets[i * n + j]. The blocks sit end to end. Example: levels {2, 3, 2} gives offsets 0, 6
    // and 10 for the pairs (0,1), (0,2) and (1,2), and 16 flags in all.
    explicit PairSet (const std::vector<int>& levelsToCover) : levels (levelsToCover)
    {
        const std::size_t n = levels.size();
        offsets.assign (n * n, 0);
        std::size_t total = 0;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = i + 1; j < n; ++j)
            {
                offsets[i * n + j] = total;
                total += (std::size_t) (levels[i] * levels[j]);
            }
        open.assign (total, true);
        remaining = total;
    }

    bool isOpen (std::size_t i, int a, std::size_t j, int b) const { return open[index (i, a, j, b)]; }

    // Only a flag that is still open lowers the count, so closing a pair that an earlier row
    // already covered keeps left() exact.
    void close (std::size_t i, int a, std::size_t j, int b)
    {
        auto slot = open.begin() + (std::ptrdiff_t) index (i, a, j, b);
        if (*slot)
        {
            *slot = false;
            --remaining;
        }
    }

    std::size_t left() const { return remaining; }

    // The k-th open pair, k < left().
    void nthOpen (std::size_t k, std::size_t& i, int& a, std::size_t& j, int& b) const
    {
        // Scans every slot in storage order and counts k down at each open one, so each call costs
        // time in proportion to the total number of pairs.
        const std::size_t n = levels.size();
        for (i = 0; i < n; ++i)
            for (j = i + 1; j < n; ++j)
                for (a = 0; a < levels[i]; ++a)
                    for (b = 0; b < levels[j]; ++b)
                        if (isOpen (i, a, j, b) && k-- == 0)
                            return;
    }

private:
    std::size_t index (std::size_t i, int a, std::size_t j, int b) const
    {
        // Pairs may be given in either order; swapping puts the lower factor first to match the
        // block layout.
        if (i > j)
        {
            std::swap (i, j);
            std::swap (a, b);
        }
        // Inside the block, value a of factor i and value b of factor j sit at a * levels[j] + b.
        // With levels {2, 3, 2}, pair (0, 1, 1, 2) lands at 0 + 3 + 2 = 5.
        return offsets[i * levels.size() + j] + (std::size_t) (a * levels[j] + b);
    }

    std::vector<int> levels;
    std::vector<std::size_t> offsets;
    std::vector<bool> open;
    // Kept in step with close so left() needs no scan.
    std::size_t remaining = 0;
};

// Counts the row's pairs that are still open, skipping any factor still at -1, so partly filled
// rows can be scored.
int openPairsOf (const PairSet& pairs, const std::vector<int>& row)
{
    int count = 0;
    for (std::size_t i = 0; i < row.size(); ++i)
        for (std::size_t j = i + 1; j < row.size(); ++j)
            if (row[i] >= 0 && row[j] >= 0 && pairs.isOpen (i, row[i], j, row[j]))
                ++count;
    return count;
}
} // namespace

namespace pairwise_cover
{
std::vector<std::vector<int>> generate (const std::vector<int>& levels)
{
    const std::size_t n = levels.size();
    std::vector<std::vector<int>> rows;
    // One factor has no pairs, so PairSet would start empty and the loop would add no row; instead
    // each value gets a row of its own.
    if (n == 1)
    {
        for (int a = 0; a < levels[0]; ++a)
            rows.push_back ({ a });
        return rows;
    }

    PairSet pairs (levels);
    std::mt19937 random (12345);   // fixed: the table, and the case names keyed to it, never change
    constexpr int candidates = 40;

    // The chosen row always contains its seed pair, which was open, so every pass closes at least
    // one pair and the loop ends.
    while (pairs.left() > 0)
    {
        std::vector<int> best;
        int bestGain = -1;
        for (int c = 0; c < candidates; ++c)
        {
            // Seed the row with one open pair, then give each other factor, in random order, the value
            // that closes the most open pairs with the values already chosen.
            std::vector<int> row (n, -1);
            std::size_t i = 0, j = 0;
            int a = 0, b = 0;
            pairs.nthOpen ((std::size_t) random() % pairs.left(), i, a, j, b);
            row[i] = a;
            row[j] = b;

            std::vector<std::size_t> order;
            for (std::size_t f = 0; f < n; ++f)
                if (row[f] < 0)
                    order.push_back (f);
            // Fisher-Yates shuffle of the free factors, drawn from the same seeded generator.
            for (std::size_t k = order.size(); k > 1; --k)
                std::swap (order[k - 1], order[(std::size_t) random() % k]);

            for (auto f : order)
            {
                int bestValue = 0, bestCount = -1;
                // Only a strictly higher count replaces the best value, so a tie goes to the first
                // value tried. The random start keeps value 0 from always winning ties.
                const int start = (int) ((std::size_t) random() % (std::size_t) levels[f]);
                for (int step = 0; step < levels[f]; ++step)
                {
                    const int v = (start + step) % levels[f];
                    row[f] = v;
                    const int count = openPairsOf (pairs, row);
                    if (count > bestCount)
                    {
                        bestCount = count;
                        bestValue = v;
                    }
                }
                row[f] = bestValue;
            }

            // bestGain starts at -1, so the first candidate is always kept; after that a later one
            // must close strictly more pairs.
            const int gain = openPairsOf (pairs, row);
            if (gain > bestGain)
            {
                bestGain = gain;
                best = row;
            }
        }

        // Closes every pair in the row, including ones already covered, which close ignores.
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = i + 1; j < n; ++j)
                pairs.close (i, best[i], j, best[j]);
        rows.push_back (best);
    }
    return rows;
}

bool coversAllPairs (const std::vector<std::vector<int>>& rows, const std::vector<int>& levels)
{
    const std::size_t n = levels.size();
    for (const auto& row : rows)
    {
        // Rows of the wrong length or with out-of-range values are rejected first, so the pair
        // search below can index every row safely.
        if (row.size() != n)
            return false;
        for (std::size_t f = 0; f < n; ++f)
            if (row[f] < 0 || row[f] >= levels[f])
                return false;
    }

    // With one factor there are no pairs, so coverage means every value appears in some row.
    if (n == 1)
        for (int a = 0; a < levels[0]; ++a)
            if (std::none_of (rows.begin(), rows.end(), [a] (const auto& row) { return row[0] == a; }))
                return false;

    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
            for (int a = 0; a < levels[i]; ++a)
                for (int b = 0; b < levels[j]; ++b)
                    if (std::none_of (rows.begin(), rows.end(),
                                      [&] (const auto& row) { return row[i] == a && row[j] == b; }))
                        return false;
    return true;
}
} // namespace pairwise_cover
} // namespace krel
