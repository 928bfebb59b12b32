#pragma once

#include <algorithm>
#include <cmath>

namespace krel
{
// Levels in decibels as the meters, the editor's feeds and the reports show them: silence, and
// anything quieter, reads silenceDb.
namespace DecibelScale
{
inline constexpr float silenceDb = -100.0f;

// 20 log10 of a linear level, floored at silenceDb.
inline float fromGain (float gain) noexcept
{
    return gain > 0.0f ? std::max (20.0f * std::log10 (gain), silenceDb) : silenceDb;
}

inline double fromGain (double gain) noexcept
{
    return gain > 0.0 ? std::max (20.0 * std::log10 (gain), (double) silenceDb) : (double) silenceDb;
}

// 10^(dB/20); 0 at or below silenceDb.
inline double toGain (double decibels) noexcept
{
    return decibels > silenceDb ? std::pow (10.0, decibels / 20.0) : 0.0;
}
} // namespace DecibelScale
} // namespace krel
