#pragma once

// The true-peak kernels written once over a lane type, for the two sets of TruePeakKernels. Only
// their two sources include this, each after defining KREL_LANES_TARGET (its target attribute; none,
// the baseline, when left undefined): everything here has internal linkage, so each source gets code
// for its own target.
//
// A lane type holds `width` floats and offers load, set1, add, sub, mul, div, max, abs, a mask from
// greaterEqual and notEqual, both (and of masks) and keep (the value where the mask holds, else 0).
// Every operation is the single IEEE one for each lane, so a value computed in any lane of any type
// has the same bits. max (a, b) is a > b ? a : b, as the SSE instructions define it.

#include "TruePeakKernels.h"

#include <cmath>
#include <cstring>

#ifndef KREL_LANES_TARGET
 #define KREL_LANES_TARGET
#endif

namespace krel
{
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

// N vectors of first-stage outputs, side by side (each coefficient is broadcast once for all of
// them); oldest points at the input of tap 0 for the first lane. Four partial sums (taps j mod 4).
template <class L, int N>
KREL_LANES_TARGET inline void firstStageAt (const float* coefficients, const float* oldest, typename L::V (&out)[N]) noexcept
{
    using V = typename L::V;
    static_assert (firstTaps % 4 == 0, "four partial sums");
    V s[N][4];
    for (int r = 0; r < 4; ++r)
    {
        const V c = L::set1 (coefficients[r]);
        for (int n = 0; n < N; ++n)
            s[n][r] = L::mul (c, L::load (oldest + n * L::width + 2 * r));
    }
    for (int j = 4; j < firstTaps; j += 4)
        for (int r = 0; r < 4; ++r)
        {
            const V c = L::set1 (coefficients[j + r]);
            for (int n = 0; n < N; ++n)
                s[n][r] = L::add (s[n][r], L::mul (c, L::load (oldest + n * L::width + 2 * (j + r))));
        }
    for (int n = 0; n < N; ++n)
        out[n] = L::add (L::add (s[n][0], s[n][1]), L::add (s[n][2], s[n][3]));
}

// The three phases of the points around the first lane's point at `centre`, from the sums and
// differences of the points on mirrored taps (TruePeakKernels::PhaseCoefficients); even and odd l in
// two partial sums each.
template <class L>
KREL_LANES_TARGET inline void phasesAt (const TruePeakKernels::PhaseCoefficients& coefficients, const float* centre,
                                        typename L::V (&out)[3]) noexcept
{
    using V = typename L::V;
    constexpr int half = TruePeakKernels::secondHalf;
    static_assert (half % 2 == 0, "even and odd partial sums");
    const float* oldest = centre - 2 * 7;
    V middle[2], outerSum[2], outerDifference[2];
    for (int l = 0; l < half; ++l)
    {
        const V near = L::load (oldest + 2 * l), far = L::load (oldest + 2 * (secondTaps - 1 - l));
        const V sum = L::add (near, far), difference = L::sub (near, far);
        const V m = L::mul (L::set1 (coefficients.middle[l]), sum);
        const V p = L::mul (L::set1 (coefficients.outerSum[l]), sum);
        const V q = L::mul (L::set1 (coefficients.outerDifference[l]), difference);
        const int r = l % 2;
        if (l < 2)
        {
            middle[r] = m;
            outerSum[r] = p;
            outerDifference[r] = q;
        }
        else
        {
            middle[r] = L::add (middle[r], m);
            outerSum[r] = L::add (outerSum[r], p);
            outerDifference[r] = L::add (outerDifference[r], q);
        }
    }
    const V p = L::add (outerSum[0], outerSum[1]), q = L::add (outerDifference[0], outerDifference[1]);
    out[0] = L::add (p, q);
    out[1] = L::add (middle[0], middle[1]);
    out[2] = L::sub (p, q);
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

// Runs `at` over q = 0 .. count - 1: at (q, out) computes the vectors out[0 .. N) starting at q,
// and gives every lane the same operations whatever N. Two vectors at a time where there are two,
// then one; the last, partial vector is computed whole (its extra lanes read values past the end,
// which the kernels' contract allows) and stored in part.
template <class L, int Outputs, class At>
KREL_LANES_TARGET inline void overValues (float* const (&outputs)[Outputs], int count, At at) noexcept
{
    using V = typename L::V;
    int q = 0;
    if constexpr (Outputs == 1)
        for (; q + 2 * L::width <= count; q += 2 * L::width)
        {
            V pair[2];
            at (q, pair);
            L::store (outputs[0] + q, pair[0]);
            L::store (outputs[0] + q + L::width, pair[1]);
        }
    for (; q < count; q += L::width)
    {
        V values[Outputs];
        at (q, values);
        for (int k = 0; k < Outputs; ++k)
        {
            if (q + L::width <= count)
            {
                L::store (outputs[k] + q, values[k]);
                continue;
            }
            alignas (32) float lanes[L::width];
            L::store (lanes, values[k]);
            std::memcpy (outputs[k] + q, lanes, sizeof (float) * static_cast<size_t> (count - q));
        }
    }
}

template <class L>
KREL_LANES_TARGET void firstStageKernel (const float* coefficients, const float* in, float* out, int count) noexcept
{
    const float* oldest = in - 2 * (firstTaps - 1);
    float* const outputs[1] { out };
    overValues<L> (outputs, count, [=] (int q, auto& values) KREL_LANES_TARGET {
        firstStageAt<L> (coefficients, oldest + q, values);
    });
}

template <class L>
KREL_LANES_TARGET void phasesKernel (const TruePeakKernels::PhaseCoefficients& coefficients, const float* points, float* const* phases, int count) noexcept
{
    float* const outputs[3] { phases[0], phases[1], phases[2] };
    overValues<L> (outputs, count, [&coefficients, points] (int q, typename L::V (&values)[3]) KREL_LANES_TARGET {
        phasesAt<L> (coefficients, points + q, values);
    });
}

template <class L>
KREL_LANES_TARGET void examineKernel (const float* points, const float* const* phases, float* found, int count) noexcept
{
    float* const outputs[1] { found };
    overValues<L> (outputs, count, [=] (int q, auto& values) KREL_LANES_TARGET {
        for (auto& value : values)
        {
            value = examineAt<L> (points + q, phases, q);
            q += L::width;
        }
    });
}

template <class L>
KREL_LANES_TARGET void standardKernel (const float* const* coefficients, const float* in, float* out, int count) noexcept
{
    const float* oldest = in - 2 * (standardTaps - 1);
    float* const outputs[1] { out };
    overValues<L> (outputs, count, [=] (int q, auto& values) KREL_LANES_TARGET {
        for (auto& value : values)
        {
            value = standardAt<L> (coefficients, oldest + q);
            q += L::width;
        }
    });
}

template <class L>
TruePeakKernels kernelSet (bool wide) noexcept
{
    return { firstStageKernel<L>, phasesKernel<L>, examineKernel<L>, standardKernel<L>, wide };
}
} // namespace
} // namespace krel
