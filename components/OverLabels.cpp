/*
 * Picks which overs get a level label. Each over is compared only with its neighbours within the
 * neighbourhood, walking outward in both directions.
 */
#include "OverLabels.h"

#include <cmath>

namespace krel
{
namespace OverLabels
{
    namespace
    {
        bool isNear (const Over& a, const Over& b) noexcept
        {
            return std::abs (a.x - b.x) < neighbourhood;
        }
    }

    std::vector<int> chooseLabelled (const std::vector<Over>& overs)
    {
        std::vector<int> labelled;
        const auto count = (int) overs.size();

        for (int i = 0; i < count; ++i)
        {
            const auto& own = overs[(size_t) i];
            // Each walk stops at the first entry out of range, which only holds if the list is
            // sorted by x. For example, equal overs at x 100 (index 0) and 80 (index 1): index 0
            // stays, because a later equal does not win, and index 1 is beaten.
            bool beaten = false;

            // Earlier in the list: higher or equal wins.
            for (int j = i - 1; j >= 0 && ! beaten && isNear (overs[(size_t) j], own); --j)
                beaten = overs[(size_t) j].db >= own.db;

            // Later in the list: only higher wins.
            for (int j = i + 1; j < count && ! beaten && isNear (overs[(size_t) j], own); ++j)
                beaten = overs[(size_t) j].db > own.db;

            if (! beaten)
                labelled.push_back (i);
        }

        return labelled;
    }
}
} // namespace krel
