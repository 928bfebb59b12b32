/*
 * Condenses the peak history ring into pixel columns for the wave view.
 */
#include "WaveColumns.h"

#include <algorithm>
#include <cmath>

namespace krel
{
namespace WaveColumns
{
    int entriesPerColumn (int seconds, int plotWidth) noexcept
    {
        // A plot without width shows nothing; avoid dividing by it.
        if (plotWidth < 1)
            return 1;

        // For example, 5 s on a 400-pixel plot gives 5 entries per column, and 2 s on 320 pixels
        // gives 2.5, which rounds to 2.
        const auto exact = (double) seconds * entriesPerSecond / (double) plotWidth;
        return std::max (1, (int) std::nearbyint (exact));   // default rounding mode: ties to even
    }

    int columnCount (int plotWidth, int historyCount, int n) noexcept
    {
        // For example, a 400-pixel plot with 1000 entries at 5 per column shows 200 columns.
        return std::max (0, std::min (plotWidth, historyCount / std::max (1, n)));
    }

    Peaks entryPeaks (const PeakHistoryEntry& entry) noexcept
    {
        // The magnitude is the larger of the maximum and the negated minimum, never below 0.
        return { std::max ({ 0.0f, entry.inMax, -entry.inMin }),
                 std::max ({ 0.0f, entry.outMax, -entry.outMin }) };
    }

    Peaks columnPeaks (const PeakHistoryRing& ring, int column, int n) noexcept
    {
        Peaks peaks;

        for (int k = 0; k < n; ++k)
        {
            // Ages n * column through n * column + n - 1, newest first.
            const auto entry = entryPeaks (ring.newest (n * column + k));
            peaks.input = std::max (peaks.input, entry.input);
            peaks.output = std::max (peaks.output, entry.output);
        }

        return peaks;
    }

    float toDb (float linear) noexcept
    {
        return 20.0f * std::log10 (std::max (smallestDrawnLevel, linear));
    }
}
} // namespace krel
