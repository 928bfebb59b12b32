// Cost of the true-peak detector and guard at 48 kHz stereo, in nanoseconds per stereo sample
// (the "per_sample" counter): one left and one right sample per step.
#include "dsp/TruePeakDetector.h"
#include "dsp/TruePeakGuard.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace krel
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr std::size_t blockLength = 4800;

// Band-limited enough to be music-like, loud enough to sit near the ceiling.
std::vector<double> testSignal (double amplitude, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> frequency (60.0, 16000.0), phase (0.0, 6.283185307179586);
    std::vector<double> x (blockLength, 0.0);
    for (int tone = 0; tone < 8; ++tone)
    {
        const double f = frequency (random), p = phase (random);
        for (std::size_t n = 0; n < x.size(); ++n)
            x[n] += amplitude / 8.0 * std::sin (6.283185307179586 * f * static_cast<double> (n) / sampleRate + p);
    }
    return x;
}

void setPerSampleCounter (benchmark::State& state)
{
    // Inverted rate: seconds per stereo sample, printed with an SI prefix (e.g. "21.3n" = 21.3 ns).
    state.counters["per_sample"] = benchmark::Counter (static_cast<double> (state.iterations() * blockLength),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Argument 0 forces the SSE2 baseline kernels, 1 allows AVX2+FMA where the processor has it.
bool wideKernels (const benchmark::State& state)
{
    return state.range (0) != 0;
}

// The stereo detector as the guard feeds it while limiting: runs of 64 samples.
void BM_Detector (benchmark::State& state)
{
    const auto left = testSignal (1.6, 1), right = testSignal (1.6, 2);
    std::vector<float> frames (2 * blockLength);
    for (std::size_t n = 0; n < blockLength; ++n)
    {
        frames[2 * n] = static_cast<float> (left[n]);
        frames[2 * n + 1] = static_cast<float> (right[n]);
    }
    std::vector<float> peaks (blockLength);
    TruePeakDetector detector;
    detector.allowWideKernels (wideKernels (state));
    detector.prepare (sampleRate);

    for (auto _ : state)
    {
        for (std::size_t start = 0; start < blockLength; start += TruePeakDetector::maxRun)
        {
            const auto n = std::min<std::size_t> (TruePeakDetector::maxRun, blockLength - start);
            detector.pushRun (frames.data() + 2 * start, static_cast<int> (n), peaks.data() + start);
        }
        benchmark::DoNotOptimize (peaks.data());
    }
    setPerSampleCounter (state);
}

// plainDelay = quiet signal, so the guard settles into its plain delay. Argument 1: the block
// length handed to the guard (1 = one pair per call, through the pair API).
void guardStereo (benchmark::State& state, bool plainDelay)
{
    auto left = testSignal (plainDelay ? 0.3 : 1.4, 3), right = testSignal (plainDelay ? 0.3 : 1.4, 4);
    const auto block = static_cast<std::size_t> (state.range (1));
    std::vector<double> workLeft (block), workRight (block);
    TruePeakGuard guard;
    guard.allowWideKernels (wideKernels (state));
    guard.prepare (sampleRate);
    guard.configure (-1.0);

    bool pathAsIntended = true;
    for (auto _ : state)
    {
        if (block == 1)
        {
            for (std::size_t n = 0; n < blockLength; ++n)
            {
                double l = left[n], r = right[n];
                guard.process (l, r, false);
                benchmark::DoNotOptimize (l);
                benchmark::DoNotOptimize (r);
            }
        }
        else
        {
            for (std::size_t start = 0; start < blockLength; start += block)
            {
                const auto n = std::min (block, blockLength - start);
                std::copy_n (left.begin() + static_cast<std::ptrdiff_t> (start), n, workLeft.begin());
                std::copy_n (right.begin() + static_cast<std::ptrdiff_t> (start), n, workRight.begin());
                guard.process (workLeft.data(), workRight.data(), static_cast<int> (n), false);
                benchmark::DoNotOptimize (workLeft.data());
                benchmark::DoNotOptimize (workRight.data());
            }
        }
        pathAsIntended = pathAsIntended && (guard.isPlainDelay() == plainDelay);
    }
    if (! pathAsIntended)
        state.SkipWithError ("the guard did not stay on the intended path");
    setPerSampleCounter (state);
}

void BM_GuardLimiting (benchmark::State& state) { guardStereo (state, false); }
void BM_GuardPlainDelay (benchmark::State& state) { guardStereo (state, true); }
} // namespace

BENCHMARK (BM_Detector)->Arg (0)->Arg (1);
BENCHMARK (BM_GuardLimiting)->ArgsProduct ({ { 0, 1 }, { 1, 64, 512 } });
BENCHMARK (BM_GuardPlainDelay)->ArgsProduct ({ { 0, 1 }, { 1, 64, 512 } });
} // namespace krel
