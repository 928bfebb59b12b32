#pragma once

#include <juce_core/juce_core.h>

namespace krel
{
// Where the render picture draws: two lines of text, the peak plot (input and output envelopes,
// the ceiling, what was cut), the cut strip beneath it, then the short-term loudness, all sharing
// one time axis from plotLeft to plotLeft + plotWidth.
struct PlotLayout
{
    static constexpr int width = 1200, height = 600;
    static constexpr int plotLeft = 64, plotWidth = 1080;

    static constexpr int levelTop = 64, levelHeight = 300;
    static constexpr float lowestDb = -30.0f, highestDb = 6.0f;

    static constexpr int cutTop = 376, cutHeight = 40;
    static constexpr float fullCutDb = 12.0f;

    static constexpr int loudnessTop = 440, loudnessHeight = 128;
    static constexpr float lowestLufs = -40.0f, highestLufs = 0.0f;

    static float yForDb (float db) noexcept
    {
        const auto clamped = juce::jlimit (lowestDb, highestDb, db);
        return (float) (levelTop + levelHeight) - (clamped - lowestDb) * (float) levelHeight / (highestDb - lowestDb);
    }

    static float yForLufs (float lufs) noexcept
    {
        const auto clamped = juce::jlimit (lowestLufs, highestLufs, lufs);
        return (float) (loudnessTop + loudnessHeight)
               - (clamped - lowestLufs) * (float) loudnessHeight / (highestLufs - lowestLufs);
    }

    // The pixel column that shows this fraction of the file's length.
    static int columnFor (double fraction) noexcept
    {
        return plotLeft + juce::jlimit (0, plotWidth - 1, (int) (fraction * plotWidth));
    }
};
} // namespace krel
