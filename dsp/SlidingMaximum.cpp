#include "SlidingMaximum.h"

#include <algorithm>
#include <limits>

namespace krel
{
void SlidingMaximum::prepare (int newWindow)
{
    window = std::max (1, newWindow);
    entries.assign (static_cast<size_t> (window), 0.0);
    clear();
}

void SlidingMaximum::clear() noexcept
{
    std::fill (entries.begin(), entries.end(), -std::numeric_limits<double>::infinity());
    runningMaximum = 0.0;
    position = 0;
}

double SlidingMaximum::completeBlock() noexcept
{
    for (int k = window - 2; k >= 0; --k)
        entries[static_cast<size_t> (k)] = std::max (entries[static_cast<size_t> (k)], entries[static_cast<size_t> (k + 1)]);
    position = 0;
    return runningMaximum;
}
} // namespace krel
