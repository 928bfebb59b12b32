#pragma once

#include "dsp/DecibelScale.h"

namespace krel
{
// How a meter follows its measurements, one call per refresh tick: the bar rises at once and falls by
// at most 1.5 dB per call; the peak holds for 30 calls and then falls by 1 dB per call.
struct MeterBallistics
{
    static constexpr float silenceDb = DecibelScale::silenceDb;
    static constexpr float levelFallDb = 1.5f;
    static constexpr float peakFallDb = 1.0f;
    static constexpr int holdCalls = 30;

    float levelDb = silenceDb;
    float peakDb = silenceDb;
    int holdTicks = 0;

    // measuredDb: the largest true peak since the previous call (silenceDb when nothing was measured).
    void push (float measuredDb) noexcept
    {
        levelDb = levelDb - levelFallDb > measuredDb ? levelDb - levelFallDb : measuredDb;

        if (measuredDb >= peakDb)
        {
            peakDb = measuredDb;
            holdTicks = holdCalls;
        }
        else if (holdTicks > 0)
        {
            --holdTicks;
        }
        else
        {
            peakDb -= peakFallDb;
        }
    }
};
} // namespace krel
