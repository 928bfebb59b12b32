#pragma once

#include "PeakHistoryRing.h"

// How the history maps onto pixel columns: each column condenses n consecutive entries, the newest
// column at the right edge of the plot.
namespace WaveColumns
{
    constexpr int entriesPerSecond = 400;

    // n = round (seconds x 400 / W), ties to even, at least 1.
    int entriesPerColumn (int seconds, int plotWidth) noexcept;

    // min (W, count / n).
    int columnCount (int plotWidth, int historyCount, int entriesPerColumn) noexcept;

    struct Peaks
    {
        float input = 0.0f;    // v: largest input magnitude, linear
        float output = 0.0f;   // u: largest output magnitude, linear
        float outputShown() const noexcept { return output < input ? output : input; }   // m
    };

    // Column 0 is the newest; it covers the n entries of ages n*i .. n*i + n - 1.
    Peaks columnPeaks (const PeakHistoryRing& ring, int column, int entriesPerColumn) noexcept;

    // One entry on its own.
    Peaks entryPeaks (const PeakHistoryEntry& entry) noexcept;

    // 20 log10 of a linear level, with silence floored at -180 dB.
    float toDb (float linear) noexcept;
}
