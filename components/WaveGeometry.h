#pragma once

#include <juce_core/juce_core.h>

namespace krel
{
// Where the wave view draws: a plot from -30 to +6 dBFS with the level scale on its right, and the
// cut strip along the bottom.
struct WaveGeometry
{
    static constexpr float left = 10.0f;
    static constexpr float top = 34.0f;
    static constexpr float lowestDb = -30.0f;
    static constexpr float highestDb = 6.0f;

    float width = 0.0f;        // W
    float height = 0.0f;       // H
    float stripTop = 0.0f;     // S
    float stripHeight = 0.0f;  // Z

    static WaveGeometry forSize (int w, int h) noexcept
    {
        WaveGeometry g;
        g.width = (float) juce::jmax (0, juce::jmax (0, w - 20) - 34);
        g.height = (float) juce::jmax (0, juce::jmax (0, h - 34) - 62);
        const auto aboveMargin = (float) juce::jmax (0, h - 8);
        g.stripHeight = juce::jmin (aboveMargin, 36.0f);
        g.stripTop = aboveMargin - g.stripHeight;
        return g;
    }

    float right() const noexcept   { return left + width; }    // R
    float bottom() const noexcept  { return top + height; }    // Y

    float yForDb (float db) const noexcept
    {
        return bottom() - (juce::jlimit (lowestDb, highestDb, db) - lowestDb) * height / (highestDb - lowestDb);
    }

    // Unlimited: callers limit the level to what they may set.
    float dbForY (float y) const noexcept
    {
        return height > 0.0f ? (bottom() - y) / height * (highestDb - lowestDb) + lowestDb : lowestDb;
    }
};
} // namespace krel
