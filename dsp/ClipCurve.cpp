#include "ClipCurve.h"

#include "DecibelScale.h"

#include <algorithm>
#include <cmath>

namespace krel
{
void ClipCurve::setup (int newMode, double softness) noexcept
{
    mode = newMode;

    // Softness clamped to 0..1 (a NaN softness counts as 0).
    const double s = softness > 0.0 ? (softness < 1.0 ? softness : 1.0) : 0.0;

    // Curve order d: from 31 at s = 0 down to 3 at s = 1.
    const double d = 28.0 * (1.0 - s) * (1.0 - s) + 3.0;

    // The two odd exponents around d, and how far d lies between them.
    const int e = 2 * static_cast<int> (std::floor ((d - 3.0) / 2.0));
    lowerExponent = std::min (e + 3, 31);
    blend = lowerExponent < 31 ? (d - lowerExponent) / 2.0 : 0.0;
    upperExponent = lowerExponent + 2;

    // Small-signal gain of CLASSIC.
    const double L = lowerExponent, U = upperExponent;
    slope = (1.0 - blend) * L / (L - 1.0) + blend * U / (U - 1.0);

    // Knee width, widening with the softness; near zero the knee is hard.
    kneeWidthDb = 24.0 * s;
    hardKnee = kneeWidthDb < 0.01;

    // Where the knee starts below the ceiling, and the wall it bends towards.
    if (mode == hybrid)
    {
        kneeStartDb = -0.375 * kneeWidthDb;
        wall = 0.5;
    }
    else
    {
        kneeStartDb = -0.5 * kneeWidthDb;
        wall = 1.0;
    }

    // The knee start as a linear level: a sample at or below it passes untouched.
    kneeStartLinear = DecibelScale::toGain (kneeStartDb);
}

ClipCurve::Kernel ClipCurve::kernel() const noexcept
{
    Kernel k;

    if (mode == classic)
        k.kind = classic;
    else if ((mode == pro || mode == hybrid) && ! hardKnee)
        k.kind = pro;
    else
        k.kind = hard;

    const double L = lowerExponent, U = upperExponent;
    k.halfLower = (lowerExponent - 1) / 2;
    k.slope = slope;
    k.lowerWeight = (1.0 - blend) / (L - 1.0);
    k.upperWeight = blend / (U - 1.0);
    k.kneeStartLinear = kneeStartLinear;
    k.kneeStartDb = kneeStartDb;
    k.kneeWidthDb = kneeWidthDb;
    k.inverseWidth = kneeWidthDb > 0.0 ? 1.0 / kneeWidthDb : 0.0;
    k.wall = wall;
    return k;
}

double ClipCurve::evaluate (double x) const noexcept
{
    return std::copysign (kernel().magnitude (std::abs (x)), x);
}

double ClipCurve::cleanLimit() const noexcept
{
    switch (mode)
    {
        case classic: return 0.0;
        case pro:
        case hybrid:  return hardKnee ? 1.0 : kneeStartLinear;
        default:      return 1.0;
    }
}
} // namespace krel
