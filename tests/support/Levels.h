#pragma once

#include "dsp/ClipCurve.h"

#include <cmath>

namespace krel
{
// Small conversions and labels the DSP tests share.
namespace test_levels
{
inline double toDb (double linear) { return 20.0 * std::log10 (linear); }
inline double fromDb (double db)   { return std::pow (10.0, db / 20.0); }

// The curve's name as the editor shows it, for test labels.
inline const char* modeName (int mode)
{
    switch (mode)
    {
        case ClipCurve::hard:    return "HARD";
        case ClipCurve::classic: return "CLASSIC";
        case ClipCurve::pro:     return "PRO";
        case ClipCurve::hybrid:  return "HYBRID";
        default:                 return "OTHER";
    }
}
} // namespace test_levels
} // namespace krel
