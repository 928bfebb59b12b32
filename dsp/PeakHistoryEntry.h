#pragma once

namespace krel
{
// One 2.5 ms record of the wave view's feed: signed extremes of input and output over both
// channels, linear full scale.
struct PeakHistoryEntry
{
    // Shared by the plug-in's history and the renderer's picture of a render.
    static constexpr double periodSeconds = 0.0025;

    float inMax = 0.0f, inMin = 0.0f, outMax = 0.0f, outMin = 0.0f;
};

static_assert (sizeof (PeakHistoryEntry) == 16, "four floats");
} // namespace krel
