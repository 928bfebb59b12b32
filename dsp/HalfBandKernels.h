#pragma once

namespace krel
{
// The inner loops of the half-band stages, on stereo frames (left and right interleaved, two doubles a
// frame). Two sets: the SSE2 baseline every x86-64 processor runs, and AVX2 with FMA. Each set gives
// every output frame the same sequence of operations whatever the block division, so a stage's output
// does not depend on how its input was chunked.
struct HalfBandKernels
{
    // Most all-pass sections a polyphase stage may have (both paths together).
    static constexpr int maxAllpassSections = 32;

    // Up-sampling FIR: for i in [0, n)
    //   out[2i]     = sum over p < pairs of taps[p] * (x[i - p] + x[i - (2 pairs - 1) + p])
    //   out[2i + 1] = centre * x[i - (pairs - 1)]
    // x points at frame 0 and has 2 pairs - 1 frames of history before it.
    using FirUp = void (*) (const double* x, double* out, int n, const double* taps, int pairs, double centre) noexcept;

    // Down-sampling FIR on the even and odd phases of the high-rate signal: for i in [0, n)
    //   out[i] = sum over p < pairs of taps[p] * (even[i - p] + even[i - (2 pairs - 1) + p]) + centre * odd[i - pairs]
    // even has 2 pairs - 1 frames of history before it, odd has pairs.
    using FirDown = void (*) (const double* even, const double* odd, double* out, int n,
                              const double* taps, int pairs, double centre) noexcept;

    // Polyphase all-pass pair, sections = direct + delayed with direct = sections - sections / 2.
    // coefficients and states hold one group of four doubles per direct section j:
    //   coefficients { a_j, a_j, b_j, b_j }, states { direct left, direct right, delayed left, delayed right },
    // where b_j and the delayed state belong to delayed section j (b_j = 0 past the last one).
    // Each section: y = a * x + s; s = x - a * y.
    // Up: out[2i] = direct path of x[i], out[2i + 1] = delayed path of x[i].
    using AllpassUp = void (*) (const double* x, double* out, int n, const double* coefficients, double* states,
                                int sections) noexcept;

    // Down: out[i] = (previous delayed output + direct path of u[2i]) / 2; the delayed path runs on u[2i + 1].
    // held is the delayed path's last output (one frame).
    using AllpassDown = void (*) (const double* u, double* out, int n, const double* coefficients, double* states,
                                  double* held, int sections) noexcept;

    FirUp firUp;
    FirDown firDown;
    AllpassUp allpassUp;
    AllpassDown allpassDown;
    bool wide;   // the AVX2+FMA set

    static const HalfBandKernels& baseline() noexcept;
    static const HalfBandKernels& avx2Fma() noexcept;   // only for processors where CpuFeatures says so
};
} // namespace krel
