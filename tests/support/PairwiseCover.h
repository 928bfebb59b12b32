#pragma once

#include <vector>

namespace krel
{
// Covering arrays of strength two: rows of value indices, one per factor, such that every value of
// every factor and every pair of values of any two factors appears in at least one row. Far fewer
// rows than the full product for test tables over many settings.
namespace pairwise_cover
{
// A deterministic greedy cover for factors with these numbers of values (each at least 1).
std::vector<std::vector<int>> generate (const std::vector<int>& levels);

// Whether every pair of values of every two factors appears in some row (and no row holds a value
// out of its factor's range).
bool coversAllPairs (const std::vector<std::vector<int>>& rows, const std::vector<int>& levels);
} // namespace pairwise_cover
} // namespace krel
