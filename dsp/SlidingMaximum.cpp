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
    // The block's suffix maxima. One pass from the end is a chain of `window` dependent maxima, so
    // the block goes in four stretches side by side, each suffix within its stretch, and then each
    // stretch is raised to the largest value of the stretches after it. A maximum is one of its
    // values, whatever the order it is taken in, so this gives what one pass gives.
    double* const stored = entries.data();
    const int stretch = window / 4;   // the last stretch also takes the remainder
    double suffix[4];
    for (double& value : suffix)
        value = -std::numeric_limits<double>::infinity();
    for (int k = window - 1; k >= 4 * stretch; --k)
    {
        suffix[3] = std::max (stored[k], suffix[3]);
        stored[k] = suffix[3];
    }
    for (int i = stretch - 1; i >= 0; --i)
        for (int s = 0; s < 4; ++s)
        {
            suffix[s] = std::max (stored[s * stretch + i], suffix[s]);
            stored[s * stretch + i] = suffix[s];
        }
    double after = suffix[3];
    for (int s = 2; s >= 0; --s)
    {
        double* const values = stored + s * stretch;
        for (int i = 0; i < stretch; ++i)
            values[i] = std::max (values[i], after);
        after = std::max (suffix[s], after);
    }
    position = 0;
    return runningMaximum;
}
} // namespace krel
