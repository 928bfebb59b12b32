#include "IntegerGrid.h"

#include <algorithm>
#include <cmath>

namespace krel
{
IntegerGrid::IntegerGrid (int bitsPerSample)
    : bits (bitsPerSample),
      steps (std::ldexp (1.0, bitsPerSample - 1)),
      lowest (-(std::int64_t (1) << (bitsPerSample - 1))),
      highest ((std::int64_t (1) << (bitsPerSample - 1)) - 1)
{
}

std::int64_t IntegerGrid::nearestStep (float sample) const
{
    // Far beyond full scale (or not finite) only needs to stay beyond it.
    const double scaled = std::clamp ((double) sample * steps, -4.0 * steps, 4.0 * steps);
    // Halves away from zero, so a signal and its inverse take mirrored steps.
    return (std::int64_t) std::round (std::isnan (scaled) ? 0.0 : scaled);
}

std::int32_t IntegerGrid::clamped (std::int64_t step) const
{
    return (std::int32_t) std::clamp (step, lowest, highest);
}

std::int32_t IntegerGrid::leftJustified (float sample) const
{
    // Shifted as unsigned: a negative value shifted left is not defined before C++20.
    return (std::int32_t) ((std::uint32_t) clamped (nearestStep (sample)) << (32 - bits));
}
} // namespace krel
