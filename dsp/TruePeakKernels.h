#pragma once

namespace krel
{
// The true-peak detector's arithmetic, on stereo audio stored as interleaved floats: value q is
// channel q % 2 of frame q / 2, and a tap reaching k frames back reads q - 2k. Every output value
// gets one fixed sequence of float multiplies and adds (none fused), whichever set computes it and
// however the work is divided: the SSE2 baseline, the AVX2 set and any block division give the
// same bits. Each function stores the values q = 0 .. count - 1 of its output, reading its inputs
// relative to the pointers given; it computes its last vector whole, so it may read up to 7
// values past what value count - 1 needs (those lanes are dropped).
struct TruePeakKernels
{
    static constexpr int firstTaps = 160;
    static constexpr int secondTaps = 16;
    static constexpr int standardTaps = 12;

    static constexpr int secondHalf = secondTaps / 2;
    static constexpr int firstHalf = firstTaps / 2;

    // The half-sample interpolator h (taps by age, h[k] on the frame k old) runs as a two-parallel
    // fast FIR over pairs of frames, even frame first: with E and O the pair's even and odd frames,
    // H0[i] = h[2i], H1[i] = h[2i + 1], A = H0 * E, B = H1 * O and C = (H0 + H1) * (E + O), the even
    // frame of pair m reads A(m) + B(m - 1) and the odd one (C(m) - A(m)) - B(m): three filters of
    // firstHalf taps for two outputs, where the direct form takes two of firstTaps.
    //
    // A and B of each pair, from the input frames taken four values (a pair) at a time:
    // out[q] = sum over i < firstHalf of coefficients[8 i + q mod 4] * in[q - 4 (firstHalf - 1 - i)],
    // where coefficients repeat { H0, H0, H1, H1 } of tap firstHalf - 1 - i in each half of eight,
    // so values 0, 1 of a pair are A and values 2, 3 are B. Two partial sums (i mod 2), added last.
    using PairStage = void (*) (const float* coefficients, const float* in, float* out, int count) noexcept;

    // C, over the pairs' sums E + O (interleaved left/right, one frame's worth a pair):
    // out[q] = sum over i < firstHalf of coefficients[i] * in[q - 2 (firstHalf - 1 - i)], in four
    // partial sums (i mod 4) added pairwise.
    using SumStage = void (*) (const float* coefficients, const float* in, float* out, int count) noexcept;

    // The three fractional phases' filters folded on their symmetry: phase 2/4 is symmetric and 3/4
    // is 1/4 reversed, so each pair of taps l and secondTaps - 1 - l needs only the sum and the
    // difference of the two points it reads. With s[l] and d[l] the sum and difference of the points
    // at taps l and secondTaps - 1 - l (l < secondHalf): phase 2/4 = sum of middle[l] s[l]; with
    // P = sum of outerSum[l] s[l] and Q = sum of outerDifference[l] d[l], phase 1/4 = P + Q and
    // phase 3/4 = P - Q. Half the multiplies and fewer additions than the three filters apart.
    struct PhaseCoefficients
    {
        float middle[secondHalf];
        float outerSum[secondHalf];          // (a[l] + a[secondTaps - 1 - l]) / 2, a phase 1/4's taps
        float outerDifference[secondHalf];   // (a[l] - a[secondTaps - 1 - l]) / 2
    };

    // The three fractional phases between a point and the next, phases[k][q] for k = 0, 1, 2, from
    // the points q + 2 (l - 7), l < secondTaps, as PhaseCoefficients says; each of the six sums over
    // l takes even and odd l in two partial sums, added last.
    using Phases = void (*) (const PhaseCoefficients& coefficients, const float* points, float* const* phases,
                             int count) noexcept;

    // The largest magnitude around point q: the point, its three phases (phases[k][q + 2], whose
    // arrays start one point earlier), and the vertex of the parabola through every three
    // consecutive values of the sequence ..., phase 2 and 3 of the point before, the point, its
    // phases 1, 2, 3, where the middle value is the largest of the three in magnitude.
    using Examine = void (*) (const float* points, const float* const* phases, float* found, int count) noexcept;

    // The BS.1770-4 meter's interpolated points: out[q] = the largest magnitude of its four phases
    // over the window in[q - 2 (standardTaps - 1)] .. in[q], each phase's twelve products added as
    // Bs1770TruePeakDetector adds them (so the meter reads the same bits).
    using Standard = void (*) (const float* const* coefficients, const float* in, float* out, int count) noexcept;

    PairStage pairStage;
    SumStage sumStage;
    Phases phases;
    Examine examine;
    Standard standard;
    bool wide;   // the AVX2 set

    static const TruePeakKernels& baseline() noexcept;
    static const TruePeakKernels& avx2() noexcept;   // only where CpuFeatures::hasAvx2AndFma()
};
} // namespace krel
