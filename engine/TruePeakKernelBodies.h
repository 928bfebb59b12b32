#pragma once

// The true-peak kernels written once over a lane type, for the two sets of TruePeakKernels. Only
// their two sources include this, each after defining KREL_LANES_TARGET (its target attribute, or
// nothing): everything here has internal linkage, so each source gets code for its own target.
//
// A lane type holds `width` floats and offers load, set1, add, sub, mul, div, max, abs, a mask from
// greaterEqual and notEqual, both (and of masks) and keep (the value where the mask holds, else 0).
// Every operation is the single IEEE one for each lane, so a value computed in any lane of any type
// has the same bits. max (a, b) is a > b ? a : b, as the SSE instructions define it.

#include "TruePeakKernels.h"

#include <cmath>
#include <cstring>

#ifndef KREL_LANES_TARGET
 #error "define KREL_LANES_TARGET before including TruePeakKernelBodies.h"
#endif

namespace
{
struct ScalarLanes
{
    using V = float;
    using M = bool;
    static constexpr int width = 1;

    KREL_LANES_TARGET static V load (const float* p) noexcept             { return *p; }
    KREL_LANES_TARGET static void store (float* p, V v) noexcept          { *p = v; }
    KREL_LANES_TARGET static V set1 (float x) noexcept                    { return x; }
    KREL_LANES_TARGET static V add (V a, V b) noexcept                    { return a + b; }
    KREL_LANES_TARGET static V sub (V a, V b) noexcept                    { return a - b; }
    KREL_LANES_TARGET static V mul (V a, V b) noexcept                    { return a * b; }
    KREL_LANES_TARGET static V div (V a, V b) noexcept                    { return a / b; }
    KREL_LANES_TARGET static V max (V a, V b) noexcept                    { return a > b ? a : b; }
    KREL_LANES_TARGET static V abs (V a) noexcept                         { return std::fabs (a); }
    KREL_LANES_TARGET static M greaterEqual (V a, V b) noexcept           { return a >= b; }
    KREL_LANES_TARGET static M notEqual (V a, V b) noexcept               { return a != b; }
    KREL_LANES_TARGET static M both (M a, M b) noexcept                   { return a && b; }
    KREL_LANES_TARGET static V keep (M m, V v) noexcept                   { return m ? v : 0.0f; }
};

constexpr int firstTaps = TruePeakKernels::firstTaps;
constexpr int secondTaps = TruePeakKernels::secondTaps;
constexpr int standardTaps = TruePeakKernels::standardTaps;

// One vector of first-stage outputs; oldest points at the input of tap 0 for the first lane.
template <class L>
KREL_LANES_TARGET inline typename L::V firstStageAt (const float* coefficients, const float* oldest) noexcept
{
    using V = typename L::V;
    static_assert (firstTaps % 8 == 0, "eight partial sums");
    V s[8];
    for (int r = 0; r < 8; ++r)
        s[r] = L::mul (L::set1 (coefficients[r]), L::load (oldest + 2 * r));
    for (int j = 8; j < firstTaps; j += 8)
        for (int r = 0; r < 8; ++r)
            s[r] = L::add (s[r], L::mul (L::set1 (coefficients[j + r]), L::load (oldest + 2 * (j + r))));
    return L::add (L::add (L::add (s[0], s[1]), L::add (s[2], s[3])), L::add (L::add (s[4], s[5]), L::add (s[6], s[7])));
}

// Phase k of the points around the first lane's point at `centre`: even and odd taps in two sums.
template <class L>
KREL_LANES_TARGET inline typename L::V phaseAt (const float* coefficients, const float* centre) noexcept
{
    using V = typename L::V;
    const float* oldest = centre - 2 * 7;
    V even = L::mul (L::set1 (coefficients[0]), L::load (oldest));
    V odd = L::mul (L::set1 (coefficients[1]), L::load (oldest + 2));
    for (int l = 2; l < secondTaps; l += 2)
    {
        even = L::add (even, L::mul (L::set1 (coefficients[l]), L::load (oldest + 2 * l)));
        odd = L::add (odd, L::mul (L::set1 (coefficients[l + 1]), L::load (oldest + 2 * (l + 1))));
    }
    return L::add (even, odd);
}

// The magnitude of the vertex of the parabola through before, centre, after where the centre is the
// largest of the three in magnitude and the parabola is curved; 0 elsewhere.
template <class L>
KREL_LANES_TARGET inline typename L::V vertexAt (typename L::V before, typename L::V centre, typename L::V after) noexcept
{
    const auto curvature = L::add (L::sub (before, L::add (centre, centre)), after);
    const auto centreMagnitude = L::abs (centre);
    const auto isPeak = L::both (L::both (L::greaterEqual (centreMagnitude, L::abs (before)),
                                          L::greaterEqual (centreMagnitude, L::abs (after))),
                                 L::notEqual (curvature, L::set1 (0.0f)));
    // Local maxima come and go with the audio, so a branch around the division would be mispredicted
    // often; dividing every time and masking is cheaper (a flat lane divides by zero and is dropped).
    const auto slope = L::sub (after, before);
    const auto vertex = L::sub (centre, L::div (L::mul (slope, slope), L::mul (L::set1 (8.0f), curvature)));
    return L::keep (isPeak, L::abs (vertex));
}

template <class L>
KREL_LANES_TARGET inline typename L::V examineAt (const float* point, const float* const* phases, int q) noexcept
{
    // The phase arrays start one point (two values) before the points.
    const auto earlier2 = L::load (phases[1] + q), earlier3 = L::load (phases[2] + q);
    const auto centre = L::load (point);
    const auto phase1 = L::load (phases[0] + q + 2), phase2 = L::load (phases[1] + q + 2), phase3 = L::load (phases[2] + q + 2);

    auto found = L::max (L::max (L::abs (centre), L::abs (phase1)), L::max (L::abs (phase2), L::abs (phase3)));
    found = L::max (found, L::max (vertexAt<L> (earlier2, earlier3, centre), vertexAt<L> (earlier3, centre, phase1)));
    return L::max (found, L::max (vertexAt<L> (centre, phase1, phase2), vertexAt<L> (phase1, phase2, phase3)));
}

// Bs1770TruePeakDetector's order: t[l] = (c[l] w[l] + c[l+4] w[l+4]) + c[l+8] w[l+8], then
// (t[0] + t[2]) + (t[1] + t[3]).
template <class L>
KREL_LANES_TARGET inline typename L::V standardAt (const float* const* coefficients, const float* oldest) noexcept
{
    using V = typename L::V;
    V w[standardTaps];
    for (int j = 0; j < standardTaps; ++j)
        w[j] = L::load (oldest + 2 * j);

    V peak = L::set1 (0.0f);
    for (int k = 0; k < 4; ++k)
    {
        const float* c = coefficients[k];
        V t[4];
        for (int l = 0; l < 4; ++l)
            t[l] = L::add (L::add (L::mul (L::set1 (c[l]), w[l]), L::mul (L::set1 (c[l + 4]), w[l + 4])),
                           L::mul (L::set1 (c[l + 8]), w[l + 8]));
        peak = L::max (peak, L::abs (L::add (L::add (t[0], t[2]), L::add (t[1], t[3]))));
    }
    return peak;
}

// Runs `at` over q = 0 .. count - 1, a vector at a time; the last, partial vector is computed whole
// (its extra lanes read values past the end, which the kernels' contract allows) and stored in part.
template <class L, class At>
KREL_LANES_TARGET inline void overValues (float* out, int count, At at) noexcept
{
    int q = 0;
    for (; q + L::width <= count; q += L::width)
        L::store (out + q, at (q));
    if (q < count)
    {
        alignas (32) float lanes[L::width];
        L::store (lanes, at (q));
        std::memcpy (out + q, lanes, sizeof (float) * static_cast<size_t> (count - q));
    }
}

template <class L>
KREL_LANES_TARGET void firstStageKernel (const float* coefficients, const float* in, float* out, int count) noexcept
{
    const float* oldest = in - 2 * (firstTaps - 1);
    overValues<L> (out, count, [=] (int q) KREL_LANES_TARGET { return firstStageAt<L> (coefficients, oldest + q); });
}

template <class L>
KREL_LANES_TARGET void phasesKernel (const float (*coefficients)[secondTaps], const float* points, float* const* phases, int count) noexcept
{
    for (int k = 0; k < 3; ++k)
        overValues<L> (phases[k], count, [=] (int q) KREL_LANES_TARGET { return phaseAt<L> (coefficients[k], points + q); });
}

template <class L>
KREL_LANES_TARGET void examineKernel (const float* points, const float* const* phases, float* found, int count) noexcept
{
    overValues<L> (found, count, [=] (int q) KREL_LANES_TARGET { return examineAt<L> (points + q, phases, q); });
}

template <class L>
KREL_LANES_TARGET void standardKernel (const float* const* coefficients, const float* in, float* out, int count) noexcept
{
    const float* oldest = in - 2 * (standardTaps - 1);
    overValues<L> (out, count, [=] (int q) KREL_LANES_TARGET { return standardAt<L> (coefficients, oldest + q); });
}

template <class L>
TruePeakKernels kernelSet (bool wide) noexcept
{
    return { firstStageKernel<L>, phasesKernel<L>, examineKernel<L>, standardKernel<L>, wide };
}
} // namespace
