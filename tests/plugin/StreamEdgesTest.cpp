// The ceiling at a stream's edges. A host drops the plug-in's latency, so what is heard starts with
// the answer to the first sample sent after prepareToPlay or reset (playback started in the middle
// of a song); a rendered file ends where its input ends. A meter reads either with silence beyond
// the edge, so that is what the output's true peak is measured against.
#include "support/ProcessorHarness.h"
#include "support/SincUpsampler.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace krel
{
using namespace juce;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr int length = 6000;
    constexpr float ceilingDb = -6.0f;
    // Ideal reconstruction, which the guard holds to within this much.
    const double allowed = std::pow (10.0, (ceilingDb + 0.05) / 20.0);

    enum class Signal { crestSquare, hotNoise };

    struct EdgeCase
    {
        int quality;
        bool minimumPhase;
        int mode;
        Signal signal;
    };

    void PrintTo (const EdgeCase& c, std::ostream* os)
    {
        *os << "x" << (1 << c.quality) << (c.minimumPhase ? " minimum" : " linear") << " mode " << c.mode
            << (c.signal == Signal::crestSquare ? " square" : " noise");
    }

    // Loud from its first sample to its last: a 5 kHz square starting and ending on its crest, or
    // noise 12 dB over full scale.
    AudioBuffer<float> loudSignal (Signal signal)
    {
        if (signal == Signal::hotNoise)
            return test_signals::makeNoise<float> (2, length, 4.0, 7);

        AudioBuffer<float> b (2, length);
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < length; ++i)
                b.setSample (k, i, std::cos (MathConstants<double>::twoPi * 5000.0 * i / rate) >= 0.0 ? 1.0f : -1.0f);
        return b;
    }

    class StreamEdges : public ::testing::TestWithParam<EdgeCase>
    {
    protected:
        ProcessorHarness h;

        void SetUp() override
        {
            h.set ("calidad", (float) GetParam().quality);
            h.set ("fase", GetParam().minimumPhase ? 1.0f : 0.0f);
            h.set ("modo", (float) GetParam().mode);
            h.set ("techo", ceilingDb);
            h.prepare (rate, block);
        }

        // Runs the signal and twice as much silence as the latency, and returns every output sample.
        AudioBuffer<float> run (const AudioBuffer<float>& signal)
        {
            const int latency = h.processor->getLatencySamples();
            AudioBuffer<float> buffer (2, signal.getNumSamples() + 2 * latency);
            buffer.clear();
            for (int k = 0; k < 2; ++k)
                buffer.copyFrom (k, 0, signal, k, 0, signal.getNumSamples());
            h.run (buffer, block);
            return buffer;
        }

        // The output heard: latency dropped, as long as the input.
        static std::vector<double> heard (const AudioBuffer<float>& output, int channel, int latency)
        {
            const float* samples = output.getReadPointer (channel, latency);
            return { samples, samples + length };
        }

        static double truePeakOver (const AudioBuffer<float>& output, int latency, std::size_t begin, std::size_t end)
        {
            double peak = 0.0;
            for (int k = 0; k < 2; ++k)
                peak = std::max (peak, sinc_upsampler::truePeak (heard (output, k, latency), begin, end, 16));
            return peak;
        }

        static float largestMagnitude (const AudioBuffer<float>& output, int start, int count)
        {
            return std::max (output.getMagnitude (0, start, count), output.getMagnitude (1, start, count));
        }
    };
}

TEST_P (StreamEdges, FirstSamplesAfterPrepareOrResetHoldTheCeiling)
{
    const int latency = h.processor->getLatencySamples();
    const auto signal = loudSignal (GetParam().signal);

    const auto afterPrepare = run (signal);
    EXPECT_EQ (largestMagnitude (afterPrepare, 0, latency), 0.0f) << "sound before the stream's first sample";
    EXPECT_LE (truePeakOver (afterPrepare, latency, 0, 1024), allowed);

    // The same after a reset in the middle of other audio.
    auto before = test_signals::makeSine<float> (2, 5000, 440.0, 0.3);
    h.run (before, block);
    h.processor->reset();
    const auto afterReset = run (signal);
    EXPECT_EQ (largestMagnitude (afterReset, 0, latency), 0.0f) << "sound before the stream's first sample";
    EXPECT_LE (truePeakOver (afterReset, latency, 0, 1024), allowed);
}

TEST_P (StreamEdges, LastSamplesOfAStreamOfKnownLengthHoldTheCeiling)
{
    const int latency = h.processor->getLatencySamples();
    h.processor->setStreamLength (length);

    const auto output = run (loudSignal (GetParam().signal));
    EXPECT_EQ (largestMagnitude (output, latency + length, latency), 0.0f) << "sound after the stream's last sample";
    EXPECT_LE (truePeakOver (output, latency, length - 1024, length), allowed);
}

INSTANTIATE_TEST_SUITE_P (Chains, StreamEdges,
    ::testing::Values (EdgeCase { 0, false, 0, Signal::crestSquare }, EdgeCase { 0, false, 3, Signal::hotNoise },
                       EdgeCase { 2, false, 0, Signal::hotNoise },    EdgeCase { 2, false, 2, Signal::crestSquare },
                       EdgeCase { 2, true, 1, Signal::hotNoise },     EdgeCase { 4, false, 0, Signal::crestSquare },
                       EdgeCase { 4, true, 3, Signal::crestSquare },  EdgeCase { 6, false, 1, Signal::hotNoise }));
} // namespace krel
