/*
 * Splits the pushed stream into blocks of `window` values: `entries` holds suffix maxima of the
 * previous block and `runningMaximum` the prefix maximum of the current one, so each result joins
 * the two. `prepare` must run before `push`.
 */
#include "SlidingMaximum.h"

#include <algorithm>
#include <limits>

void SlidingMaximum::prepare (int newWindow)
{
    // At least 1, so `entries` is never empty.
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

double SlidingMaximum::push (double value) noexcept
{
    entries[static_cast<size_t> (position)] = value;
    runningMaximum = position == 0 ? value : std::max (runningMaximum, value);

    const int next = position + 1;
    if (next < window)
    {
        // `entries[next]` is not yet overwritten and still holds the previous block's maximum from
        // `next` onward; with window 4 and position 1, that is old slots 2–3 plus new slots 0–1.
        const double result = std::max (entries[static_cast<size_t> (next)], runningMaximum);
        position = next;
        return result;
    }

    // The block is complete: its suffix maxima serve the next block's windows.
    for (int k = window - 2; k >= 0; --k)
        entries[static_cast<size_t> (k)] = std::max (entries[static_cast<size_t> (k)], entries[static_cast<size_t> (k + 1)]);
    position = 0;
    return runningMaximum;
}
