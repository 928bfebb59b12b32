#pragma once

// Only GCC-compatible compilers for x86 build these.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
 #define KREL_TRUE_PEAK_WIDE_KERNELS 1
#else
 #define KREL_TRUE_PEAK_WIDE_KERNELS 0
#endif

// The true-peak detector's inner loops in AVX2 with FMA. Each function carries its own target
// attribute, so this builds with the baseline flags; call them only where
// CpuFeatures::hasAvx2AndFma(). They compute what the detector's SSE2 code does, up to the
// order and fusing of the float additions.
struct TruePeakWideKernels
{
    // Sum over j < length of coefficients[j] * window[j], except that the last four samples come
    // from lastFour. length is a multiple of 32; coefficients are 32-byte aligned.
    static float dotProduct (const float* coefficients, const float* window, int length, const float* lastFour) noexcept;

    // dotProduct for two windows at once (out0 for window0 and lastFour0, out1 for window1 and
    // lastFour1), each summed in the same order as dotProduct sums it, so with the same bits; the
    // coefficients are loaded once for both.
    static void dotProductPair (const float* coefficients, const float* window0, const float* window1, int length,
                                const float* lastFour0, const float* lastFour1, float& out0, float& out1) noexcept;

    // The second stage's state: the last 16 points, oldest first (32-byte aligned), the last two
    // points for the parabola and how many points in a row stayed below the idle threshold.
    struct PointState
    {
        float* history;
        float& previous;
        float& before;
        int& idleCount;
    };

    // Feeds the two points of one step (first, then second) through the second stage: while not
    // idle, point 7 of the history and its phases k/4 (k = 1..3, filters of 16 taps, row k of
    // coefficients, reversed) with the parabola through every three consecutive points; while
    // idle (idleRunLength points below idleThreshold) the point alone. Returns the largest of
    // peak and every magnitude found.
    static float secondStage (const float (*coefficients)[16], PointState state, float first, float second,
                              float idleThreshold, int idleRunLength, float peak) noexcept;

    // secondStage for numSteps steps in a row, the state kept in registers throughout: step i
    // feeds firsts[i] then seconds[i], and found[i] is the largest magnitude it found (from 0).
    static void secondStageRun (const float (*coefficients)[16], PointState state, const float* firsts, const float* seconds,
                                int numSteps, float idleThreshold, int idleRunLength, float* found) noexcept;
};
