// Whole-processor cost as a real-time factor: the share of one core that processBlock needs to keep up
// with stereo at the benchmark's sample rate (0.025 = 2.5 %).
#include "plugin/KrelAudioProcessor.h"

#include <benchmark/benchmark.h>

namespace krel
{
using namespace juce;

namespace
{
    constexpr double defaultRate = 48000.0;

    std::unique_ptr<KrelAudioProcessor> makeProcessor (int quality, bool minimumPhase, bool metering, int block,
                                                       double rate = defaultRate)
    {
        std::unique_ptr<KrelAudioProcessor> p (dynamic_cast<KrelAudioProcessor*> (createPluginFilter()));
        auto set = [&] (const char* id, float v) { auto* q = p->apvts.getParameter (id); q->setValueNotifyingHost (q->convertTo0to1 (v)); };
        set ("calidad", (float) quality);
        set ("fase", minimumPhase ? 1.0f : 0.0f);
        set ("techo", -6.0f);
        p->prepareToPlay (rate, block);
        p->meteringActive = metering;
        return p;
    }

    AudioBuffer<float> makeMusicLike (int samples)
    {
        AudioBuffer<float> b (2, samples);
        Random random (5);
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < samples; ++i)
                b.setSample (k, i, (float) (0.8 * std::sin (0.01 * i + k) + 0.3 * (random.nextFloat() * 2.0f - 1.0f)));
        return b;
    }

    void reportRealTimeFactor (benchmark::State& state, int samplesPerIteration, double rate = defaultRate)
    {
        state.SetItemsProcessed (state.iterations() * samplesPerIteration);
        // kIsRate|kInvert turns "seconds of CPU per iteration" into seconds; divide by audio seconds.
        state.counters["rtf"] = benchmark::Counter ((double) state.iterations() * samplesPerIteration / rate,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
}

// Args: quality index, minimum phase, metering on, host block size, sample rate in kHz.
static void BM_ProcessBlock (benchmark::State& state)
{
    const int block = (int) state.range (3);
    const double rate = 1000.0 * (double) state.range (4);
    auto p = makeProcessor ((int) state.range (0), state.range (1) != 0, state.range (2) != 0, block, rate);
    const auto source = makeMusicLike (block * 16);
    AudioBuffer<float> buffer (2, block);
    MidiBuffer midi;
    int position = 0;

    for (auto _ : state)
    {
        for (int k = 0; k < 2; ++k)
            buffer.copyFrom (k, 0, source, k, position, block);
        p->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        position = (position + block) % (block * 16);
    }
    reportRealTimeFactor (state, block, rate);
}

BENCHMARK (BM_ProcessBlock)
    ->ArgNames ({ "quality", "minphase", "metering", "block", "kHz" })
    ->ArgsProduct ({ { 0, 1, 2, 3, 4, 5, 6, 7, 8 }, { 0, 1 }, { 0 }, { 512 }, { 48 } })
    ->Unit (benchmark::kMicrosecond);

// The default quality with the editor open, and host block sizes from 64 to 2048.
BENCHMARK (BM_ProcessBlock)
    ->ArgNames ({ "quality", "minphase", "metering", "block", "kHz" })
    ->ArgsProduct ({ { 2 }, { 0 }, { 0, 1 }, { 64, 512, 2048 }, { 48 } })
    ->Unit (benchmark::kMicrosecond);

// The base-rate path where the oversampling costs least (x1) and at the default quality, at both
// common sample rates, with and without the editor's metering.
BENCHMARK (BM_ProcessBlock)
    ->ArgNames ({ "quality", "minphase", "metering", "block", "kHz" })
    ->ArgsProduct ({ { 0, 2 }, { 0 }, { 0, 1 }, { 64, 512 }, { 48, 96 } })
    ->Unit (benchmark::kMicrosecond);

// The same while the output gain glides all the time (the host automates it every block) and while
// the bypass crossfades back and forth: the per-sample work off the steady path.
static void BM_ProcessBlockMoving (benchmark::State& state)
{
    const int block = (int) state.range (1);
    const bool movingBypass = state.range (0) != 0;
    auto p = makeProcessor (0, false, false, block);
    const auto source = makeMusicLike (block * 16);
    AudioBuffer<float> buffer (2, block);
    MidiBuffer midi;
    int position = 0, count = 0;
    auto* gain = p->apvts.getParameter ("ganancia");
    auto* bypass = p->apvts.getParameter ("bypass");

    for (auto _ : state)
    {
        ++count;
        if (movingBypass)
            bypass->setValueNotifyingHost ((count / 4) % 2 == 0 ? 1.0f : 0.0f);   // 10 ms fades at 48 kHz
        else
            gain->setValueNotifyingHost (gain->convertTo0to1 (count % 2 == 0 ? -3.0f : 0.0f));
        for (int k = 0; k < 2; ++k)
            buffer.copyFrom (k, 0, source, k, position, block);
        p->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        position = (position + block) % (block * 16);
    }
    reportRealTimeFactor (state, block);
}
BENCHMARK (BM_ProcessBlockMoving)
    ->ArgNames ({ "bypass", "block" })
    ->ArgsProduct ({ { 0, 1 }, { 64, 512 } })
    ->Unit (benchmark::kMicrosecond);

// Cost of a quality swap on the message thread (filter design and buffers), per target quality.
static void BM_BuildClipChain (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (buildClipChain ((int) state.range (0), state.range (1) != 0, defaultRate, 512));
}
BENCHMARK (BM_BuildClipChain)->ArgNames ({ "quality", "minphase" })->ArgsProduct ({ { 2, 5, 8 }, { 0, 1 } })->Unit (benchmark::kMillisecond);
} // namespace krel
