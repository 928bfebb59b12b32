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
    // The maximum so far stays in a register rather than going back through the store.
    double* const stored = entries.data();
    double suffix = stored[window - 1];
    for (int k = window - 2; k >= 0; --k)
    {
        suffix = std::max (stored[k], suffix);
        stored[k] = suffix;
    }
    position = 0;
    return runningMaximum;
}
} // namespace krel
