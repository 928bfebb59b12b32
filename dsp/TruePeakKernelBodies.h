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

constexpr int secondTaps = TruePeakKernels::secondTaps;
constexpr int standardTaps = TruePeakKernels::standardTaps;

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
// and gives every lane the same operations whatever N. With one output, Wide vectors at a time
// where there are that many, then one; the last, partial vector is computed whole (its extra lanes
// read values past the end, which the kernels' contract allows) and stored in part.
template <class L, int Wide = 2, int Outputs, class At>
KREL_LANES_TARGET inline void overValues (float* const (&outputs)[Outputs], int count, At at) noexcept
{
    using V = typename L::V;
    int q = 0;
    if constexpr (Outputs == 1)
        for (; q + Wide * L::width <= count; q += Wide * L::width)
        {
            V wide[Wide];
            at (q, wide);
            for (int n = 0; n < Wide; ++n)
                L::store (outputs[0] + q + n * L::width, wide[n]);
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

// N vectors of an interpolator's outputs side by side: out[n] = sum over j < Taps of
// coefficientAt (j, n) * (the values at oldest + n * width + Stride * j), in Partials partial sums
// (taps j mod Partials) added pairwise. Where a vector spans whole taps, vector n's tap j reads what
// vector n - 1's tap j + width / Stride reads: a window of loaded values slides along the taps and
// each tap loads once, so the multiplies, not the loads, bound the loop.
template <class L, int Taps, int Stride, int Partials, int N, class CoefficientAt>
KREL_LANES_TARGET inline void interpolatorAt (CoefficientAt coefficientAt, const float* oldest, typename L::V (&out)[N]) noexcept
{
    using V = typename L::V;
    static_assert (Taps % Partials == 0 && (Partials == 2 || Partials == 4), "whole rounds of partial sums");
    V s[N][Partials];
    if constexpr (L::width % Stride != 0)
    {
        for (int j = 0; j < Taps; ++j)
            for (int n = 0; n < N; ++n)
            {
                const V product = L::mul (coefficientAt (j, n), L::load (oldest + n * L::width + Stride * j));
                s[n][j % Partials] = j < Partials ? product : L::add (s[n][j % Partials], product);
            }
    }
    else
    {
        constexpr int step = L::width / Stride;      // taps from one vector to the next
        constexpr int span = step * (N - 1) + 1;     // loads the N vectors read at one tap
        V window[span];
        for (int k = 0; k < span; ++k)
            window[k] = L::load (oldest + Stride * k);
        // Tap j: multiplies the window, then (but for the last tap) slides it one tap on.
        auto tap = [&] (int j, bool first, bool last) KREL_LANES_TARGET {
            const V c = coefficientAt (j, 0);
            for (int n = 0; n < N; ++n)
            {
                const V product = L::mul (c, window[step * n]);
                s[n][j % Partials] = first ? product : L::add (s[n][j % Partials], product);
            }
            if (last)
                return;
            for (int k = 0; k + 1 < span; ++k)
                window[k] = window[k + 1];
            window[span - 1] = L::load (oldest + Stride * (j + span));
        };
        for (int j = 0; j < Partials; ++j)
            tap (j, true, false);
        for (int j = Partials; j < Taps - Partials; j += Partials)
            for (int r = 0; r < Partials; ++r)
                tap (j + r, false, false);
        for (int r = 0; r < Partials; ++r)
            tap (Taps - Partials + r, false, r == Partials - 1);
    }
    for (int n = 0; n < N; ++n)
    {
        if constexpr (Partials == 2)
            out[n] = L::add (s[n][0], s[n][1]);
        else
            out[n] = L::add (L::add (s[n][0], s[n][1]), L::add (s[n][2], s[n][3]));
    }
}

template <class L>
KREL_LANES_TARGET void pairStageKernel (const float* coefficients, const float* in, float* out, int count) noexcept
{
    constexpr int taps = TruePeakKernels::firstHalf;
    const float* oldest = in - 4 * (taps - 1);
    float* const outputs[1] { out };
    overValues<L, 4> (outputs, count, [=] (int q, auto& values) KREL_LANES_TARGET {
        // Vectors of four lanes or more start on a pair; narrower ones pick their lane's tap.
        interpolatorAt<L, taps, 4, 2> ([=] (int j, int n) KREL_LANES_TARGET {
            if constexpr (L::width % 4 == 0)
                return L::load (coefficients + 8 * j);
            else
                return L::load (coefficients + 8 * j + ((q + n * L::width) & 3));
        }, oldest + q, values);
    });
}

template <class L>
KREL_LANES_TARGET void sumStageKernel (const float* coefficients, const float* in, float* out, int count) noexcept
{
    constexpr int taps = TruePeakKernels::firstHalf;
    const float* oldest = in - 2 * (taps - 1);
    float* const outputs[1] { out };
    overValues<L, 2> (outputs, count, [=] (int q, auto& values) KREL_LANES_TARGET {
        interpolatorAt<L, taps, 2, 4> ([=] (int j, int) KREL_LANES_TARGET { return L::set1 (coefficients[j]); }, oldest + q, values);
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
    return { pairStageKernel<L>, sumStageKernel<L>, phasesKernel<L>, examineKernel<L>, standardKernel<L>, wide };
}
} // namespace
} // namespace krel
