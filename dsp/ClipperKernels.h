#pragma once

#include "ClipCurve.h"

namespace krel
{
// The clipper's per-sample loops, on one channel at a time. Two sets: the baseline (two samples a
// register with SSE2, one where the build targets no SSE2) and AVX2, which also runs the knee four
// samples at a time. Every path repeats the scalar arithmetic operation for operation, so a sample
// comes out bit for bit the same whichever set and whichever block division it falls into.
struct ClipperKernels
{
    using Kernel = ClipCurve::Kernel;
    enum class Shape { clamp, antiAliased, classic, knee };

    // A stretch of a glide or a crossfade with fixed curves and per-sample values: ceiling
    // (linear and inverse), weight of the previous curve (> 0 while crossfading) and DELTA gain.
    struct Transition
    {
        const double* linear;
        const double* inverse;
        const double* weight;
        const double* gain;
        Shape now, before;
        const Kernel* nowKernel;
        const Kernel* beforeKernel;
        bool delta;
    };

    // Constant parameters. pastWall (the knee only): a level from which the knee's t is at its wall
    // whatever the rounding; past it the knee skips the logarithm and the exponential.
    struct Steady
    {
        const Kernel* kernel;
        Shape shape;
        bool delta;
        double inverse, linear, gain, pastWall;
    };

    // Whether every |data[i]| <= limit for i < n (NaN counts as outside).
    using AllWithin = bool (*) (const double* data, int n, double limit) noexcept;

    // linear[i] = Kernel::naturalExp (ceilingDb[i] * nepersPerDb), inverse[i] = 1 / linear[i], i < n.
    using Ceilings = void (*) (const double* ceilingDb, double* linear, double* inverse, int n) noexcept;

    // Shapes data[0 .. count) in place; the per-sample arrays are indexed alike. previous: the
    // normalised sample before data[0], left as the one before data[count].
    using TransitionRun = void (*) (const Transition& t, double* data, int count, double& previous) noexcept;

    // Shapes data[start .. end) in place, previous as above.
    using SteadyRun = void (*) (const Steady& s, double* data, int start, int end, double& previous) noexcept;

    AllWithin allWithin;
    Ceilings ceilings;
    TransitionRun transition;
    SteadyRun steady;
    bool wide;   // the AVX2 set

    static const ClipperKernels& baseline() noexcept;
    static const ClipperKernels& avx2() noexcept;   // only where CpuFeatures::hasAvx2AndFma()

    // Clipper::antiAliasedHardClip, the scalar arithmetic the sets repeat.
    static double antiAliasedHardClip (double h, double previous) noexcept;
};
} // namespace krel
