// Cost of the editor's metering detectors: the four BS.1770-4 true-peak meters the processor feeds
// (input and output, left and right), in nanoseconds per stereo sample (the "per_sample" counter).
// Sample by sample through push() against whole blocks through pushBlock(), SSE2 and portable.
#include "dsp/Bs1770TruePeakDetector.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace krel
{
namespace
{
constexpr int signalLength = 8192;

std::vector<float> noise (unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> x (signalLength);
    for (auto& v : x)
        v = uniform (random);
    return x;
}

struct FourMeters
{
    std::vector<float> feeds[4] { noise (1), noise (2), noise (3), noise (4) };
    Bs1770TruePeakDetector detectors[4];
};

void setPerSampleCounter (benchmark::State& state, int samplesPerIteration)
{
    state.counters["per_sample"] = benchmark::Counter (static_cast<double> (state.iterations()) * samplesPerIteration,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

// Arg: block length (the steps between two reads of the peak).
static void BM_MeterPush (benchmark::State& state)
{
    const int block = static_cast<int> (state.range (0));
    FourMeters m;
    int position = 0;
    for (auto _ : state)
    {
        float peaks[4] {};
        for (int i = position; i < position + block; ++i)
            for (int k = 0; k < 4; ++k)
                m.detectors[k].push (m.feeds[k][static_cast<std::size_t> (i)], peaks[k]);
        benchmark::DoNotOptimize (peaks);
        position = (position + block) % signalLength;
    }
    setPerSampleCounter (state, block);
}
BENCHMARK (BM_MeterPush)->ArgName ("block")->Arg (64)->Arg (512);

// Args: block length, vector kernel allowed.
static void BM_MeterBlock (benchmark::State& state)
{
    const int block = static_cast<int> (state.range (0));
    FourMeters m;
    for (auto& d : m.detectors)
        d.allowVectorKernel (state.range (1) != 0);
    int position = 0;
    for (auto _ : state)
    {
        float peaks[4] {};
        for (int k = 0; k < 4; ++k)
            peaks[k] = m.detectors[k].pushBlock (m.feeds[k].data() + position, block);
        benchmark::DoNotOptimize (peaks);
        position = (position + block) % signalLength;
    }
    setPerSampleCounter (state, block);
}
BENCHMARK (BM_MeterBlock)->ArgNames ({ "block", "vector" })->ArgsProduct ({ { 64, 512 }, { 0, 1 } });
} // namespace krel
