#pragma once

// One 2.5 ms record of the wave view's feed: signed extremes of input and output over both
// channels, linear full scale.
struct PeakHistoryEntry
{
    float inMax = 0.0f, inMin = 0.0f, outMax = 0.0f, outMin = 0.0f;
};

static_assert (sizeof (PeakHistoryEntry) == 16, "four floats");
