// The oversampling cascade against the framework's oversampler it replaces: latency, the up-sampled
// signal and the round trip, for every stage count, both phases, both kernel sets and any block division.
#include "dsp/ClipChain.h"
#include "dsp/CpuFeatures.h"
#include "dsp/HalfBandCascade.h"
#include "support/FrameworkOversampler.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace krel
{
using namespace juce;

namespace
{
enum class Signal { impulse, noise, nearNyquist, dcStep, tiny };
enum class Chunking { single, seven, sixtyFour, large, random };

constexpr Signal allSignals[] { Signal::impulse, Signal::noise, Signal::nearNyquist, Signal::dcStep, Signal::tiny };
constexpr Chunking allChunkings[] { Chunking::single, Chunking::seven, Chunking::sixtyFour, Chunking::large, Chunking::random };

const char* nameOf (Signal s)
{
    switch (s)
    {
        case Signal::impulse:     return "Impulse";
        case Signal::noise:       return "Noise";
        case Signal::nearNyquist: return "SineNearNyquist";
        case Signal::dcStep:      return "DcStep";
        case Signal::tiny:        return "Tiny";
    }
    return "";
}

const char* nameOf (Chunking c)
{
    switch (c)
    {
        case Chunking::single:    return "Blocks1";
        case Chunking::seven:     return "Blocks7";
        case Chunking::sixtyFour: return "Blocks64";
        case Chunking::large:     return "Blocks2048";
        case Chunking::random:    return "BlocksRandom";
    }
    return "";
}

// Fewer base samples at high factors keep every row's work alike; always well past the latency.
int lengthFor (int stages) { return 4096 >> std::max (0, stages - 4); }

using Stereo = std::array<std::vector<double>, 2>;

// The two channels differ, so a swap or a leak between them shows.
Stereo makeSignal (Signal s, int length)
{
    Stereo x { std::vector<double> ((size_t) length), std::vector<double> ((size_t) length) };
    std::mt19937 random (17);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);

    for (size_t i = 0; i < (size_t) length; ++i)
    {
        const double t = (double) i;
        switch (s)
        {
            case Signal::impulse:     x[0][i] = i == 3 ? 1.0 : 0.0;  x[1][i] = i == 40 ? -0.5 : 0.0;  break;
            case Signal::noise:       x[0][i] = uniform (random);    x[1][i] = uniform (random);      break;
            case Signal::nearNyquist: x[0][i] = 0.9 * std::sin (MathConstants<double>::pi * 0.98 * t);
                                      x[1][i] = 0.9 * std::cos (MathConstants<double>::pi * 0.97 * t);  break;
            case Signal::dcStep:      x[0][i] = i >= 10 ? 1.0 : 0.0; x[1][i] = i >= 100 ? -0.75 : 0.25; break;
            case Signal::tiny:        x[0][i] = 1.0e-10 * uniform (random); x[1][i] = 3.0e-9 * uniform (random); break;
        }
    }
    return x;
}

std::vector<int> blockLengths (Chunking c, int length)
{
    std::vector<int> blocks;
    std::mt19937 random (99);
    std::uniform_int_distribution<int> any (1, 700);
    for (int done = 0; done < length;)
    {
        int n = 2048;
        switch (c)
        {
            case Chunking::single:    n = 1; break;
            case Chunking::seven:     n = 7; break;
            case Chunking::sixtyFour: n = 64; break;
            case Chunking::large:     n = 2048; break;
            case Chunking::random:    n = any (random); break;
        }
        n = std::min (n, length - done);
        blocks.push_back (n);
        done += n;
    }
    return blocks;
}

int largest (const std::vector<int>& blocks) { return *std::max_element (blocks.begin(), blocks.end()); }

// The up-sampled stream and the stream after up and down, both channels.
struct Streams
{
    Stereo up, roundTrip;
};

Streams runFramework (int stages, bool minimumPhase, const Stereo& x, const std::vector<int>& blocks)
{
    auto os = makeFrameworkOversampler (stages, minimumPhase, largest (blocks));
    Streams s;
    Stereo work = x;
    size_t start = 0;
    for (int n : blocks)
    {
        double* pointers[2] { work[0].data() + start, work[1].data() + start };
        dsp::AudioBlock<double> block (pointers, 2, (size_t) n);
        auto up = os->processSamplesUp (block);
        for (int k = 0; k < 2; ++k)
            s.up[(size_t) k].insert (s.up[(size_t) k].end(), up.getChannelPointer ((size_t) k),
                                     up.getChannelPointer ((size_t) k) + up.getNumSamples());
        os->processSamplesDown (block);
        start += (size_t) n;
    }
    s.roundTrip = work;
    return s;
}

Streams runCascade (HalfBandCascade& cascade, const Stereo& x, const std::vector<int>& blocks)
{
    Streams s;
    Stereo work = x;
    size_t start = 0;
    for (int n : blocks)
    {
        double* pointers[2] { work[0].data() + start, work[1].data() + start };
        cascade.processUp (pointers, 2, n);
        for (int k = 0; k < 2; ++k)
            s.up[(size_t) k].insert (s.up[(size_t) k].end(), cascade.getUpsampled (k),
                                     cascade.getUpsampled (k) + n * cascade.getFactor());
        cascade.processDown (pointers, 2, n);
        start += (size_t) n;
    }
    s.roundTrip = work;
    return s;
}

double largestDifference (const Stereo& a, const Stereo& b)
{
    double worst = 0.0;
    for (size_t k = 0; k < 2; ++k)
    {
        if (a[k].size() != b[k].size())
            return HUGE_VAL;
        for (size_t i = 0; i < a[k].size(); ++i)
            worst = std::max (worst, std::abs (a[k][i] - b[k][i]));
    }
    return worst;
}

// The framework sets every all-pass state within this distance of zero to zero at the end of each block.
constexpr double frameworkSnapThreshold = 1.0e-8;

// Linear phase: the same taps summed in another order (exactly the framework's order in SSE2), within
// 1e-12 of full scale. Minimum phase: each snapped state disturbs its section's output by at most the
// threshold, and the disturbance decays through the section's recursion and passes the all-pass
// sections after it with a gain near one. Allow the threshold twice for each stage and direction.
double toleranceFor (int stages, bool minimumPhase)
{
    return minimumPhase ? frameworkSnapThreshold * 2.0 * 2.0 * stages : 1.0e-12;
}

bool skipWithoutWideKernels (bool wide)
{
    return wide && ! CpuFeatures::hasAvx2AndFma();
}
} // namespace

//==============================================================================
struct CascadeCase
{
    int stages;
    bool minimumPhase, wide;
    Chunking chunking;
    Signal signal;
};

std::string caseName (const ::testing::TestParamInfo<CascadeCase>& info)
{
    const auto& c = info.param;
    return "X" + std::to_string (1 << c.stages) + (c.minimumPhase ? "Minimum" : "Linear") + (c.wide ? "Avx2Fma" : "Sse2")
           + nameOf (c.chunking) + nameOf (c.signal);
}

class CascadeMatchesFramework : public ::testing::TestWithParam<CascadeCase> {};

TEST_P (CascadeMatchesFramework, UpsampledAndRoundTrip)
{
    const auto c = GetParam();
    if (skipWithoutWideKernels (c.wide))
        GTEST_SKIP() << "this processor lacks AVX2 and FMA: only the SSE2 kernels can run here";

    const Stereo x = makeSignal (c.signal, lengthFor (c.stages));
    const auto blocks = blockLengths (c.chunking, lengthFor (c.stages));

    HalfBandCascade cascade;
    cascade.prepare ({ c.stages, c.minimumPhase, c.wide }, largest (blocks));
    ASSERT_EQ (cascade.usesWideKernels(), c.wide);

    const auto ours = runCascade (cascade, x, blocks);
    const auto theirs = runFramework (c.stages, c.minimumPhase, x, blocks);
    const double tolerance = toleranceFor (c.stages, c.minimumPhase);

    EXPECT_LE (largestDifference (ours.up, theirs.up), tolerance);
    EXPECT_LE (largestDifference (ours.roundTrip, theirs.roundTrip), tolerance);
}

// Every stage count, phase and kernel set; the five chunkings and the five signals each appear with
// every stage count, paired off diagonally so every pairing also turns up across the table.
static std::vector<CascadeCase> cascadeCases()
{
    std::vector<CascadeCase> cases;
    for (int stages = 1; stages <= 8; ++stages)
        for (bool minimumPhase : { false, true })
            for (bool wide : { false, true })
                for (int k = 0; k < 5; ++k)
                    cases.push_back ({ stages, minimumPhase, wide, allChunkings[k], allSignals[(k + stages + (wide ? 2 : 0)) % 5] });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (StagesPhasesKernels, CascadeMatchesFramework, ::testing::ValuesIn (cascadeCases()), caseName);

//==============================================================================
struct KernelCase { int stages; bool minimumPhase, wide; };

class CascadeBlockDivision : public ::testing::TestWithParam<KernelCase> {};

// Unlike the framework's minimum-phase stages, which snap small states at every block end, the
// cascade's output is the same bit for bit however the signal is divided into blocks.
TEST_P (CascadeBlockDivision, OutputIsIdenticalForEveryChunking)
{
    const auto c = GetParam();
    if (skipWithoutWideKernels (c.wide))
        GTEST_SKIP() << "this processor lacks AVX2 and FMA: only the SSE2 kernels can run here";

    const int length = lengthFor (c.stages);
    Stereo x = makeSignal (Signal::noise, length);
    const Stereo tiny = makeSignal (Signal::tiny, length);
    for (size_t i = (size_t) length / 2; i < (size_t) length; ++i)   // noise, then a tail of tiny values
        x[0][i] = tiny[0][i], x[1][i] = tiny[1][i];

    Streams first;
    for (Chunking chunking : allChunkings)
    {
        const auto blocks = blockLengths (chunking, length);
        HalfBandCascade cascade;
        cascade.prepare ({ c.stages, c.minimumPhase, c.wide }, largest (blocks));
        const auto s = runCascade (cascade, x, blocks);

        if (chunking == allChunkings[0])
            first = s;
        else
        {
            EXPECT_EQ (s.up, first.up) << nameOf (chunking);
            EXPECT_EQ (s.roundTrip, first.roundTrip) << nameOf (chunking);
        }
    }
}

static std::vector<KernelCase> kernelCases()
{
    std::vector<KernelCase> cases;
    for (int stages : { 1, 4, 8 })
        for (bool minimumPhase : { false, true })
            for (bool wide : { false, true })
                cases.push_back ({ stages, minimumPhase, wide });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (StagesPhasesKernels, CascadeBlockDivision, ::testing::ValuesIn (kernelCases()),
                          [] (const ::testing::TestParamInfo<KernelCase>& row)
                          {
                              const auto& c = row.param;
                              return "X" + std::to_string (1 << c.stages) + (c.minimumPhase ? "Minimum" : "Linear")
                                     + (c.wide ? "Avx2Fma" : "Sse2");
                          });

//==============================================================================
struct LatencyCase { int stages; bool minimumPhase; double rate; };

class CascadeLatency : public ::testing::TestWithParam<LatencyCase> {};

// The chain reports what the framework's oversampler reports with integer latency, and the cascade's
// stage latency and fractional delay are the framework's to the last bit.
TEST_P (CascadeLatency, EqualsFrameworkOversampler)
{
    const auto c = GetParam();
    const auto integer = makeFrameworkOversampler (c.stages, c.minimumPhase, 64, true);
    const auto fractional = makeFrameworkOversampler (c.stages, c.minimumPhase, 64, false);
    const auto chain = buildClipChain (c.stages, c.minimumPhase, c.rate, 512);

    EXPECT_EQ (chain->latency, (int) std::lround (integer->getLatencyInSamples()));
    ASSERT_NE (chain->cascade, nullptr);
    EXPECT_EQ (chain->cascade->getStageLatency(), fractional->getLatencyInSamples());
    EXPECT_EQ (chain->cascade->getStageLatency() + chain->cascade->getFractionalDelay(), integer->getLatencyInSamples());
}

static std::vector<LatencyCase> latencyCases()
{
    std::vector<LatencyCase> cases;
    for (int stages = 1; stages <= 8; ++stages)
        for (bool minimumPhase : { false, true })
            for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
                cases.push_back ({ stages, minimumPhase, rate });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (StagesPhasesRates, CascadeLatency, ::testing::ValuesIn (latencyCases()));
} // namespace krel
