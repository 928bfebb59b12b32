// The oversampling cascade against the framework's oversampler it replaced, side by side in one run:
// up then down (no clipping) on 48 kHz stereo in host blocks of 512, per stage count and phase.
// "per_sample" is the time per base-rate stereo sample.
#include "dsp/HalfBandCascade.h"
#include "tests/support/FrameworkOversampler.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace krel
{
using namespace juce;

namespace
{
    constexpr int hostBlock = 512;
    constexpr int oversampledChunk = 2048;   // the clip chain's sub-block at the oversampled rate

    std::vector<double> makeNoise (int samples, unsigned seed)
    {
        std::vector<double> v ((size_t) samples);
        std::mt19937 random (seed);
        std::uniform_real_distribution<double> uniform (-0.9, 0.9);
        for (auto& x : v)
            x = uniform (random);
        return v;
    }

    void reportPerSample (benchmark::State& state)
    {
        state.counters["per_sample"] = benchmark::Counter ((double) state.iterations() * hostBlock,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
}

// Args: stages, minimum phase, implementation (0 framework, 1 cascade SSE2, 2 cascade AVX2+FMA).
static void BM_Oversampling (benchmark::State& state)
{
    const int stages = (int) state.range (0);
    const bool minimumPhase = state.range (1) != 0;
    const int implementation = (int) state.range (2);
    auto left = makeNoise (hostBlock, 1), right = makeNoise (hostBlock, 2);
    double* channels[2] { left.data(), right.data() };

    if (implementation == 0)
    {
        auto os = makeFrameworkOversampler (stages, minimumPhase, hostBlock);
        for (auto _ : state)
        {
            dsp::AudioBlock<double> block (channels, 2, (size_t) hostBlock);
            benchmark::DoNotOptimize (os->processSamplesUp (block).getChannelPointer (0));
            os->processSamplesDown (block);
            benchmark::ClobberMemory();
        }
    }
    else
    {
        HalfBandCascade cascade;
        const int chunk = std::min (hostBlock, std::max (1, oversampledChunk >> stages));
        cascade.prepare ({ stages, minimumPhase, implementation == 2 }, chunk);
        if (implementation == 2 && ! cascade.usesWideKernels())
        {
            state.SkipWithError ("no AVX2+FMA on this processor");
            return;
        }
        for (auto _ : state)
        {
            for (int start = 0; start < hostBlock; start += chunk)
            {
                double* pointers[2] { left.data() + start, right.data() + start };
                cascade.processUp (pointers, 2, chunk);
                benchmark::DoNotOptimize (cascade.getUpsampled (0));
                cascade.processDown (pointers, 2, chunk);
            }
            benchmark::ClobberMemory();
        }
    }
    reportPerSample (state);
}

BENCHMARK (BM_Oversampling)
    ->ArgNames ({ "stages", "minphase", "impl" })
    ->ArgsProduct ({ { 1, 2, 3, 4, 5, 6, 7, 8 }, { 0, 1 }, { 0, 1, 2 } })
    ->Unit (benchmark::kMicrosecond);
} // namespace krel
