// A chain started cold against one that has run all along on the same signal: from its settle length
// on they agree within the filters' stop-band level, relative to the signal's peak.
#include "dsp/ClipChain.h"
#include "dsp/HalfBandDesigns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace krel
{
namespace
{
using Stereo = std::array<std::vector<double>, 2>;

constexpr double peak = 0.5;   // noise well under the clipper's ceiling, so the chain is linear
constexpr int blockLength = 256, coldStart = 1000;

Stereo noise (int length)
{
    std::mt19937 random (5);
    std::uniform_real_distribution<double> uniform (-peak, peak);
    Stereo x { std::vector<double> ((size_t) length), std::vector<double> ((size_t) length) };
    for (auto& channel : x)
        for (auto& v : channel)
            v = uniform (random);
    return x;
}

// The chain's output for x from sample `from` on; nothing is fed before it.
Stereo run (ClipChain& chain, Stereo x, int from)
{
    for (auto& channel : x)
        channel.erase (channel.begin(), channel.begin() + from);
    const int length = (int) x[0].size();
    for (int start = 0; start < length; start += blockLength)
    {
        double* pointers[2] { x[0].data() + start, x[1].data() + start };
        chain.process (pointers, 2, std::min (blockLength, length - start));
    }
    return x;
}

// The largest difference between the cold chain's outputs [first, last) and the warm chain's.
double largestDifference (const Stereo& cold, const Stereo& warm, int first, int last)
{
    double worst = 0.0;
    for (size_t k = 0; k < 2; ++k)
        for (int i = first; i < last; ++i)
            worst = std::max (worst, std::abs (cold[k][(size_t) i] - warm[k][(size_t) (coldStart + i)]));
    return worst;
}
} // namespace

struct SettleCase { int stages; bool minimumPhase; };

class ChainSettle : public ::testing::TestWithParam<SettleCase> {};

TEST_P (ChainSettle, ColdStartAgreesWithinTheStopBandFromTheSettleLength)
{
    const auto c = GetParam();
    auto warmChain = buildClipChain (c.stages, c.minimumPhase, 48000.0, 512);
    auto coldChain = buildClipChain (c.stages, c.minimumPhase, 48000.0, 512);
    const int settle = coldChain->settleLength;
    const double level = peak * std::pow (10.0, HalfBandDesigns::attenuation / 20.0);

    const auto x = noise (coldStart + settle + 2048);
    const auto warm = run (*warmChain, x, 0);
    const auto cold = run (*coldChain, x, coldStart);
    const int length = (int) cold[0].size();

    EXPECT_TRUE (coldChain->hasSettled());
    EXPECT_LE (largestDifference (cold, warm, settle, length), level);

    // The output right after the latency, where the hold used to end, still carries the cold start.
    EXPECT_GT (largestDifference (cold, warm, coldChain->latency, coldChain->latency + 1), 1000.0 * level);

    // After a reset the chain starts cold again.
    coldChain->reset();
    EXPECT_EQ (coldChain->hasSettled(), settle == 0);
}

static std::vector<SettleCase> settleCases()
{
    std::vector<SettleCase> cases;
    for (int stages = 1; stages <= 8; ++stages)
        for (bool minimumPhase : { false, true })
            cases.push_back ({ stages, minimumPhase });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (StagesPhases, ChainSettle, ::testing::ValuesIn (settleCases()),
                          [] (const ::testing::TestParamInfo<SettleCase>& row)
                          {
                              return "X" + std::to_string (1 << row.param.stages) + (row.param.minimumPhase ? "Minimum" : "Linear");
                          });
} // namespace krel
