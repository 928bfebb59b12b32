#pragma once

#include "PeakHistoryRing.h"

namespace krel
{
// How the history maps onto pixel columns: each column condenses n consecutive entries, the newest
// column at the right edge of the plot.
namespace WaveColumns
{
    constexpr int entriesPerSecond = (int) (1.0 / PeakHistoryEntry::periodSeconds + 0.5);   // 400

    // round (seconds x entriesPerSecond / plotWidth), ties to even, at least 1.
    int entriesPerColumn (int seconds, int plotWidth) noexcept;

    // As many columns as the plot is wide, or as full columns the history fills, whichever is fewer.
    int columnCount (int plotWidth, int historyCount, int entriesPerColumn) noexcept;

    struct Peaks
    {
        float input = 0.0f;    // largest input magnitude, linear
        float output = 0.0f;   // largest output magnitude, linear
        // The output as drawn: never above the input (make-up gain does not raise the picture).
        float outputShown() const noexcept { return output < input ? output : input; }
    };

    // Column 0 is the newest; column i covers the entries aged from i x entriesPerColumn up to
    // (i + 1) x entriesPerColumn - 1.
    Peaks columnPeaks (const PeakHistoryRing& ring, int column, int entriesPerColumn) noexcept;

    // One entry on its own.
    Peaks entryPeaks (const PeakHistoryEntry& entry) noexcept;

    // The drawing floor, -180 dB, far under the meters' silence: it only keeps the logarithm
    // finite, so the cut between two quiet levels is still their true difference.
    constexpr float smallestDrawnLevel = 1.0e-9f;

    // 20 log10 of a linear level, with silence floored at smallestDrawnLevel.
    float toDb (float linear) noexcept;
}
} // namespace krel
