/*
 * Builds and runs the oversampling cascade: prepare() makes one FIR or IIR stage per octave, sized
 * for its own rate, and derives the integer latency from the stages' summed latency plus a Thiran
 * delay. processUp() chains the stages through each next stage's input buffer to planar top-rate
 * channels; processDown() walks them in reverse, then delays at base rate.
 */
#include "HalfBandCascade.h"

#include "CpuFeatures.h"
#include "HalfBandDesigns.h"
#include "HalfBandFirStage.h"
#include "HalfBandIirStage.h"

#include <algorithm>
#include <cmath>

namespace krel
{
double HalfBandCascade::summedLatency (const std::vector<double>& stageLatencies) noexcept
{
    // Each stage's latency counts at its own rate, 2^(k+1) times the base rate.
    double total = 0.0, order = 1.0;
    for (double l : stageLatencies)
    {
        order *= 2.0;
        // Two stages with latencies 10 and 12 give 10/2 + 12/4 = 8 base-rate samples.
        total += l / order;
    }
    return total;
}

double HalfBandCascade::fractionalDelayFor (double latencySamples) noexcept
{
    // Rounds up to the next whole sample, by at least 0.618 (a Thiran all-pass is poor below that).
    double d = 1.0 - (latencySamples - std::floor (latencySamples));
    if (d == 1.0)
        d = 0.0;
    else if (d < 0.618)
        d += 1.0;
    return d;
}

void HalfBandCascade::prepare (const Settings& settings, int maxBlockSize)
{
    const int count = std::clamp (settings.stages, 1, 8);
    maxBlock = std::max (1, maxBlockSize);
    // Wide kernels need both the setting and a processor and OS with AVX2 and FMA; otherwise every
    // stage uses the baseline kernels.
    wide = settings.allowWideKernels && CpuFeatures::hasAvx2AndFma();
    const auto& kernels = wide ? HalfBandKernels::avx2Fma() : HalfBandKernels::baseline();

    stages.clear();
    std::vector<double> latencies;
    for (int k = 0; k < count; ++k)
    {
        using namespace HalfBandDesigns;
        const double upWidth = (double) (k == 0 ? firstUpTransition : laterUpTransition);
        const double downWidth = (double) (k == 0 ? firstDownTransition : laterDownTransition);
        if (settings.minimumPhase)
            stages.push_back (std::make_unique<HalfBandIirStage> (upWidth, (double) attenuation, downWidth, (double) attenuation));
        else
            stages.push_back (std::make_unique<HalfBandFirStage> (upWidth, (double) attenuation, downWidth, (double) attenuation));

        // Stage k takes input at 2^k times the base rate, so its block is maxBlock << k samples.
        stages.back()->prepare (maxBlock << k, kernels);
        latencies.push_back (stages.back()->getLatency());
    }

    stageLatency = summedLatency (latencies);
    fractionalDelay.setDelay (fractionalDelayFor (stageLatency));
    // The rounded-up sum is a whole number up to floating error, so lround gives the reported
    // integer latency.
    latency = (int) std::lround (stageLatency + fractionalDelay.getDelay());

    const size_t top = (size_t) maxBlock << count;
    topFrames.assign (2 * top, 0.0);
    baseFrames.assign (2 * (size_t) maxBlock, 0.0);
    for (auto& channel : upsampled)
        channel.assign (top, 0.0);

    reset();
}

void HalfBandCascade::reset() noexcept
{
    for (auto& stage : stages)
        stage->reset();
    fractionalDelay.reset();
}

void HalfBandCascade::processUp (const double* const* channels, int numChannels, int numSamples) noexcept
{
    const double* left = channels[0];
    // With one channel, the left input fills both interleaved lanes.
    const double* right = numChannels > 1 ? channels[1] : channels[0];

    double* frames = stages.front()->upInput();
    for (int i = 0; i < numSamples; ++i)
    {
        frames[2 * i] = left[i];
        frames[2 * i + 1] = right[i];
    }

    int n = numSamples;
    for (size_t k = 0; k < stages.size(); ++k)
    {
        // Each stage writes straight into the next stage's input buffer; the last writes into
        // topFrames.
        double* out = k + 1 < stages.size() ? stages[k + 1]->upInput() : topFrames.data();
        stages[k]->up (n, out);
        n *= 2;
    }

    double* l = upsampled[0].data();
    double* r = upsampled[1].data();
    for (int i = 0; i < n; ++i)
    {
        l[i] = topFrames[(size_t) (2 * i)];
        r[i] = topFrames[(size_t) (2 * i + 1)];
    }
}

void HalfBandCascade::processDown (double* const* channels, int numChannels, int numSamples) noexcept
{
    int n = numSamples << stages.size();
    const double* l = upsampled[0].data();
    const double* r = upsampled[1].data();
    double* frames = stages.back()->downInput();
    for (int i = 0; i < n; ++i)
    {
        frames[2 * i] = l[i];
        frames[2 * i + 1] = r[i];
    }

    // Stages run in reverse, each halving n and writing into the previous stage's down input, the
    // first into baseFrames.
    for (size_t k = stages.size(); k-- > 0;)
    {
        n /= 2;
        double* out = k > 0 ? stages[k - 1]->downInput() : baseFrames.data();
        stages[k]->down (n, out);
    }

    fractionalDelay.process (baseFrames.data(), numSamples);

    // Only the first two channels are written; with one channel the second lane is dropped.
    for (int c = 0; c < std::min (numChannels, 2); ++c)
        for (int i = 0; i < numSamples; ++i)
            channels[c][i] = baseFrames[(size_t) (2 * i + c)];
}
} // namespace krel
