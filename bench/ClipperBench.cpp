// Cost of the clipper at 48 kHz stereo, in nanoseconds per stereo sample ("ns_per_sample": one left and
// one right sample per step) and per single channel sample ("ns_per_channel_sample"), for each mode:
//   Knee     steady state, every sample in the curve's bend (the costly path)
//   Ramp     ceiling and softness gliding all the time (a new target every block)
//   Xfade    a mode change every block, so the old and the new curve both run
//   Quiet    below cleanLimit x ceiling: the block shortcut (CLASSIC has none: its clean limit is 0)
// Copy is the baseline of restoring the input before each block (the clipper works in place); it is
// included in every other figure. "Baseline" runs the knee two samples at a time even where the
// processor has AVX2 (four at a time otherwise).
#include "dsp/Clipper.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace krel
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockLength = 512;         // frames per process call
constexpr int numBlocks = 16;            // distinct input blocks, so branch predictors cannot learn them
constexpr double ceilingDb = -6.0;
constexpr double softness = 0.5;

enum Scenario { knee, ramp, crossfade, quiet, copyOnly };

// Magnitudes spread evenly in dB over [lowDb, highDb] relative to the ceiling, random signs.
std::vector<double> levels (double lowDb, double highDb, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> db (lowDb, highDb);
    std::bernoulli_distribution negative (0.5);
    std::vector<double> v (static_cast<std::size_t> (blockLength * numBlocks));
    for (auto& x : v)
    {
        const double a = std::pow (10.0, (ceilingDb + db (random)) / 20.0);
        x = negative (random) ? -a : a;
    }
    return v;
}

// The bend of each curve at softness 0.5, in dB relative to the ceiling.
void kneeRange (int mode, double& lowDb, double& highDb)
{
    switch (mode)
    {
        case ClipCurve::classic: lowDb = -12.0; highDb = 0.0; break;    // the polynomial, below the ceiling
        case ClipCurve::pro:     lowDb = -6.0;  highDb = 6.0; break;    // K = -W/2 .. +W/2
        case ClipCurve::hybrid:  lowDb = -4.5;  highDb = 1.5; break;    // K = -0.375 W .. the wall
        default:                 lowDb = -6.0;  highDb = 6.0; break;    // half over, half under the ceiling
    }
}

void setCounters (benchmark::State& state)
{
    const double frames = static_cast<double> (state.iterations()) * blockLength;
    state.counters["ns_per_sample"] = benchmark::Counter (frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_channel_sample"] = benchmark::Counter (2.0 * frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void clipper (benchmark::State& state, int mode, Scenario scenario, bool lowOversampling, bool delta, bool wide = true)
{
    double lowDb, highDb;
    kneeRange (mode, lowDb, highDb);
    if (scenario == quiet)
    {
        ClipCurve c;
        c.setup (mode, softness);
        highDb = 20.0 * std::log10 (c.cleanLimit()) - 0.01;
        lowDb = highDb - 30.0;
    }
    const auto left = levels (lowDb, highDb, 1), right = levels (lowDb, highDb, 2);
    std::vector<double> workLeft (blockLength), workRight (blockLength);
    double* channels[2] { workLeft.data(), workRight.data() };

    Clipper clip;
    clip.allowWideKernels (wide);
    clip.prepare (sampleRate);
    ClipSettings s { ceilingDb, softness, mode, lowOversampling, delta };
    clip.configure (s);

    const int otherMode = mode == ClipCurve::pro ? ClipCurve::hard : ClipCurve::pro;
    int block = 0;
    for (auto _ : state)
    {
        const std::size_t offset = static_cast<std::size_t> (block * blockLength);
        std::memcpy (workLeft.data(), left.data() + offset, sizeof (double) * blockLength);
        std::memcpy (workRight.data(), right.data() + offset, sizeof (double) * blockLength);

        if (scenario == ramp)
        {
            // A new target every block (shorter than the 960-sample ramp): the glide never ends.
            s.ceilingDb = (block & 1) ? ceilingDb + 1.0 : ceilingDb;
            s.softness = (block & 1) ? softness + 0.05 : softness;
            clip.configure (s);
        }
        else if (scenario == crossfade)
        {
            s.mode = (block & 1) ? otherMode : mode;
            clip.configure (s);
        }

        if (scenario != copyOnly)
            clip.process (channels, 2, blockLength);
        benchmark::DoNotOptimize (workLeft.data());
        benchmark::DoNotOptimize (workRight.data());
        benchmark::ClobberMemory();
        block = (block + 1) % numBlocks;
    }
    setCounters (state);
}
} // namespace

BENCHMARK_CAPTURE (clipper, Copy, ClipCurve::hard, copyOnly, false, false);

BENCHMARK_CAPTURE (clipper, Hard_Knee, ClipCurve::hard, knee, false, false);
BENCHMARK_CAPTURE (clipper, HardLowOversampling_Knee, ClipCurve::hard, knee, true, false);
BENCHMARK_CAPTURE (clipper, Classic_Knee, ClipCurve::classic, knee, false, false);
BENCHMARK_CAPTURE (clipper, Pro_Knee, ClipCurve::pro, knee, false, false);
BENCHMARK_CAPTURE (clipper, Hybrid_Knee, ClipCurve::hybrid, knee, false, false);
BENCHMARK_CAPTURE (clipper, Pro_Knee_Delta, ClipCurve::pro, knee, false, true);
BENCHMARK_CAPTURE (clipper, Pro_Knee_Baseline, ClipCurve::pro, knee, false, false, false);
BENCHMARK_CAPTURE (clipper, Hybrid_Knee_Baseline, ClipCurve::hybrid, knee, false, false, false);

BENCHMARK_CAPTURE (clipper, Hard_Ramp, ClipCurve::hard, ramp, false, false);
BENCHMARK_CAPTURE (clipper, HardLowOversampling_Ramp, ClipCurve::hard, ramp, true, false);
BENCHMARK_CAPTURE (clipper, Classic_Ramp, ClipCurve::classic, ramp, false, false);
BENCHMARK_CAPTURE (clipper, Pro_Ramp, ClipCurve::pro, ramp, false, false);
BENCHMARK_CAPTURE (clipper, Hybrid_Ramp, ClipCurve::hybrid, ramp, false, false);

BENCHMARK_CAPTURE (clipper, Hard_Xfade, ClipCurve::hard, crossfade, false, false);
BENCHMARK_CAPTURE (clipper, Classic_Xfade, ClipCurve::classic, crossfade, false, false);
BENCHMARK_CAPTURE (clipper, Pro_Xfade, ClipCurve::pro, crossfade, false, false);
BENCHMARK_CAPTURE (clipper, Hybrid_Xfade, ClipCurve::hybrid, crossfade, false, false);

BENCHMARK_CAPTURE (clipper, Hard_Quiet, ClipCurve::hard, quiet, false, false);
BENCHMARK_CAPTURE (clipper, HardLowOversampling_Quiet, ClipCurve::hard, quiet, true, false);
BENCHMARK_CAPTURE (clipper, Pro_Quiet, ClipCurve::pro, quiet, false, false);
BENCHMARK_CAPTURE (clipper, Hybrid_Quiet, ClipCurve::hybrid, quiet, false, false);
BENCHMARK_CAPTURE (clipper, Pro_Quiet_Delta, ClipCurve::pro, quiet, false, true);
} // namespace krel
