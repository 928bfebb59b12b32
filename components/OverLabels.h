#pragma once

#include <vector>

namespace krel
{
// Which peaks above 0 dBFS get their level written: only the highest within 40 pixels, and of equal
// neighbours the first in the list (the list runs newest to oldest, so the newest wins).
namespace OverLabels
{
    constexpr float neighbourhood = 40.0f;

    struct Over
    {
        float x = 0.0f;
        float db = 0.0f;
    };

    // overs must be ordered by x, as the columns are (either direction); only neighbours within
    // 40 pixels are compared, so a full plot of overs costs a few thousand comparisons.
    // Returns indices into overs of the ones to label, in list order.
    std::vector<int> chooseLabelled (const std::vector<Over>& overs);
}
} // namespace krel
