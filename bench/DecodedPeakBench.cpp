// Cost of krel-render's decoded-audio true-peak meter in nanoseconds per stereo frame (the "per_frame"
// counter), on 10 s of clipped music-like material at 44.1 kHz: a chord with harmonics, a kick and
// pink noise, driven 6 or 12 dB into a hard clip at -1 dBFS and low-passed at 19 kHz as a codec would.
// "fine" is the share of intervals between samples that needed the 16x reconstruction.
#include "DecodedPeakMeter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace krel
{
namespace
{
constexpr double rate = 44100.0, pi = 3.14159265358979323846;
constexpr int frames = 10 * 44100;

std::vector<float> lowpass (const std::vector<double>& x, double cutoff)
{
    constexpr int half = 63;
    std::vector<double> taps (2 * half + 1);
    for (int i = -half; i <= half; ++i)
    {
        const double sinc = i == 0 ? 2.0 * cutoff : std::sin (2.0 * pi * cutoff * i) / (pi * i);
        taps[(size_t) (i + half)] = sinc * (0.42 + 0.5 * std::cos (pi * i / (half + 1)) + 0.08 * std::cos (2.0 * pi * i / (half + 1)));
    }
    std::vector<float> y (x.size());
    for (size_t n = 0; n < x.size(); ++n)
    {
        double sum = 0.0;
        for (int i = -half; i <= half; ++i)
            if ((long) n - i >= 0 && (long) n - i < (long) x.size())
                sum += taps[(size_t) (i + half)] * x[(size_t) ((long) n - i)];
        y[n] = (float) sum;
    }
    return y;
}

std::vector<float> clippedMusic (unsigned seed, double driveDb)
{
    std::mt19937 random (seed);
    std::normal_distribution<double> white (0.0, 1.0);
    std::vector<double> x ((size_t) frames);
    const double notes[] { 110.0, 164.8, 220.0, 277.2, 329.6 };
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    for (int n = 0; n < frames; ++n)
    {
        const double t = n / rate;
        double v = 0.0;
        for (double f : notes)
            for (int h = 1; h <= 12; ++h)
                if (f * h < 18000.0)
                    v += 0.05 / h * std::sin (2.0 * pi * f * h * t + h * seed);
        const double beat = std::fmod (t, 0.5);
        v += 0.8 * std::exp (-beat * 20.0) * std::sin (2.0 * pi * (50.0 + 100.0 * std::exp (-beat * 30.0)) * beat);
        const double w = white (random);
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        v += 0.05 * (b0 + b1 + b2 + w * 0.1848);
        x[(size_t) n] = v;
    }
    double peak = 0.0;
    for (double v : x)
        peak = std::max (peak, std::abs (v));
    const double ceiling = std::pow (10.0, -1.0 / 20.0), drive = std::pow (10.0, driveDb / 20.0) * ceiling / peak;
    for (auto& v : x)
        v = std::clamp (v * drive, -ceiling, ceiling);
    return lowpass (x, 19000.0 / rate);
}

const std::vector<float>& channel (int c, int driveDb)
{
    static const std::vector<float> signals[2][2] { { clippedMusic (1, 6.0), clippedMusic (2, 6.0) },
                                                    { clippedMusic (1, 12.0), clippedMusic (2, 12.0) } };
    return signals[driveDb > 6 ? 1 : 0][c];
}
} // namespace

// Args: threshold in dBTP (the ceiling; 100: the true peak alone), drive into the clip (dB), block
// length, and 1 to reconstruct everywhere (what the gating saves).
static void BM_DecodedPeakMeter (benchmark::State& state)
{
    const double thresholdDb = (double) state.range (0);
    const int drive = (int) state.range (1), block = (int) state.range (2);
    const bool everywhere = state.range (3) != 0;
    const float* signals[2] { channel (0, drive).data(), channel (1, drive).data() };
    juce::int64 fine = 0;
    for (auto _ : state)
    {
        DecodedPeakMeter meter;
        meter.prepare (2, rate, thresholdDb, 4410);
        meter.reconstructEverywhere (everywhere);
        for (int start = 0; start < frames; start += block)
        {
            const float* pointers[2] { signals[0] + start, signals[1] + start };
            meter.add (pointers, std::min (block, frames - start));
        }
        meter.finish();
        benchmark::DoNotOptimize (meter.truePeakDb());
        fine = meter.fineIntervals();
    }
    state.counters["per_frame"] = benchmark::Counter ((double) state.iterations() * frames,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["fine"] = (double) fine / (2.0 * frames);
}
BENCHMARK (BM_DecodedPeakMeter)->ArgNames ({ "threshold", "drive", "block", "everywhere" })
    ->ArgsProduct ({ { -3, -1, 100 }, { 6, 12 }, { 4096 }, { 0 } })
    ->Args ({ 100, 6, 4096, 1 })
    ->Unit (benchmark::kMillisecond);
} // namespace krel
