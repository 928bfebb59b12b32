#include "Clipper.h"
#include "CpuFeatures.h"

#include <algorithm>
#include <cmath>

// The per-sample loops are in ClipperKernels; this file keeps the glides, the crossfades and the
// quiet-block shortcut. Built with -ffp-contract=off (dsp/CMakeLists.txt), like the kernels: the
// ceiling computed here once per set-up must equal the one the kernels compute per sample.

namespace krel
{
namespace
{
using Kernel = ClipCurve::Kernel;
constexpr double nepersPerDb = Kernel::nepersPerDb;
constexpr double minCeilingDb = -240.0, maxCeilingDb = 240.0;   // keeps 10^(dB/20) and its reciprocal finite
} // namespace

//==============================================================================
void Clipper::prepare (double oversampledRate) noexcept
{
    if (! std::isfinite (oversampledRate) || oversampledRate <= 0.0)
        return;   // an impossible rate is ignored

    const bool wide = wideAllowed && CpuFeatures::hasAvx2AndFma();   // FMA is not used here, but comes with AVX2
    kernels = wide ? &ClipperKernels::avx2() : &ClipperKernels::baseline();

    const double rate = std::min (oversampledRate, 1.0e9);
    rampLength = static_cast<int> (std::max (1L, std::lround (rate * 0.02)));
    crossfadeLength = static_cast<int> (std::max (1L, std::lround (rate * 0.01)));

    // A glide or a crossfade under way keeps going, within the new lengths.
    crossfadeSamplesLeft = std::min (crossfadeSamplesLeft, crossfadeLength);
    if (rampSamplesLeft > rampLength)
    {
        rampSamplesLeft = rampLength;
        ceilingStep = (targetCeilingDb - currentCeilingDb) / rampLength;
        softnessStep = (targetSoftness - currentSoftness) / rampLength;
    }
}

void Clipper::configure (const ClipSettings& settings) noexcept
{
    // Switches take effect at once.
    lowOversampling = settings.lowOversampling;
    delta = settings.delta;

    // Bad values are repaired: a non-finite ceiling or softness keeps the current target, the ceiling
    // stays within +-240 dB, the softness within 0..1, and unknown modes are HARD.
    const double newCeiling = std::isfinite (settings.ceilingDb)
                                  ? std::clamp (settings.ceilingDb, minCeilingDb, maxCeilingDb)
                                  : targetCeilingDb;
    const double newSoftness = std::isfinite (settings.softness) ? std::clamp (settings.softness, 0.0, 1.0)
                                                                 : targetSoftness;
    const int newMode = (settings.mode >= ClipCurve::classic && settings.mode <= ClipCurve::hybrid) ? settings.mode
                                                                                                   : int (ClipCurve::hard);

    // First configure after a reset: take everything at once.
    if (! configured)
    {
        currentCeilingDb = targetCeilingDb = newCeiling;
        currentSoftness = targetSoftness = newSoftness;
        ceilingStep = softnessStep = 0.0;
        mode = newMode;
        rampSamplesLeft = crossfadeSamplesLeft = 0;
        configured = true;
        refreshCurves();
        refreshCeiling();
        return;
    }

    // Mode change: crossfade from the old curve.
    if (newMode != mode)
    {
        previousMode = mode;
        mode = newMode;
        crossfadeSamplesLeft = crossfadeLength;
        refreshCurves();
        refreshCeiling();
    }

    // Same targets while gliding: let the glide go on.
    if (newCeiling == targetCeilingDb && newSoftness == targetSoftness && rampSamplesLeft > 0)
        return;

    // New targets: (re)start the glide from the current values.
    targetCeilingDb = newCeiling;
    targetSoftness = newSoftness;
    ceilingStep = (targetCeilingDb - currentCeilingDb) / rampLength;
    softnessStep = (targetSoftness - currentSoftness) / rampLength;
    rampSamplesLeft = (targetCeilingDb == currentCeilingDb && targetSoftness == currentSoftness) ? 0 : rampLength;
}

void Clipper::reset() noexcept
{
    configured = false;
    rampSamplesLeft = crossfadeSamplesLeft = 0;
    previousSample[0] = previousSample[1] = 0.0;
}

void Clipper::refreshCurves() noexcept
{
    curve.setup (mode, currentSoftness);
    previousCurve.setup (previousMode, currentSoftness);
    curveKernel = curve.kernel();
    previousKernel = previousCurve.kernel();
}

// 10^(dB/20) and its reciprocal; processTransition computes the same per sample of a glide.
void Clipper::refreshCeiling() noexcept
{
    ceilingLinear = Kernel::naturalExp (currentCeilingDb * nepersPerDb);
    inverseCeiling = 1.0 / ceilingLinear;
}

double Clipper::compensation (int m, const ClipCurve& c) noexcept
{
    return m == ClipCurve::classic ? c.slope : 1.0;
}

double Clipper::antiAliasedHardClip (double h, double previous) noexcept
{
    return ClipperKernels::antiAliasedHardClip (h, previous);
}


Clipper::Shape Clipper::shapeFor (int m, const ClipCurve::Kernel& k) const noexcept
{
    if (m == ClipCurve::hard && lowOversampling)
        return Shape::antiAliased;

    switch (k.kind)
    {
        case ClipCurve::classic: return Shape::classic;
        case ClipCurve::pro:     return Shape::knee;
        default:                 return Shape::clamp;
    }
}


//==============================================================================
void Clipper::process (double* const* channels, int numChannels, int numSamples) noexcept
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;
    numChannels = std::min (numChannels, 2);
    for (int k = 0; k < numChannels; ++k)
        if (channels[k] == nullptr)
            return;

    // Quiet block: nothing reaches the curve's bend, so it passes unchanged (DELTA: nothing was cut).
    // Not while the anti-aliased clip still owes a correction for an over just before the block: the
    // block then goes through the per-sample path, as it would have as part of a longer block.
    if (rampSamplesLeft == 0 && crossfadeSamplesLeft == 0)
    {
        const double limit = curve.cleanLimit() * ceilingLinear;
        bool owed = false;
        if (mode == ClipCurve::hard && lowOversampling)
            for (int k = 0; k < numChannels; ++k)
                owed = owed || ! (std::abs (previousSample[k]) <= 1.0);

        if (limit > 0.0 && ! owed)
        {
            bool quiet = true;
            for (int k = 0; k < numChannels && quiet; ++k)
                quiet = kernels->allWithin (channels[k], numSamples, limit);

            if (quiet)
            {
                for (int k = 0; k < numChannels; ++k)
                {
                    previousSample[k] = channels[k][numSamples - 1] * inverseCeiling;
                    if (delta)
                        std::fill (channels[k], channels[k] + numSamples, 0.0);
                }
                return;
            }
        }
    }

    // Per sample: first while a glide or a crossfade runs, then with constant parameters.
    const int done = processTransition (channels, numChannels, 0, numSamples);
    if (done < numSamples)
        processSteady (channels, numChannels, done, numSamples);
}

int Clipper::processTransition (double* const* channels, int numChannels, int start, int end) noexcept
{
    // Per-sample values of one segment: between two set-ups of the curves, so the curves stay fixed.
    double ceilingDb[curveRefreshInterval], linear[curveRefreshInterval], inverse[curveRefreshInterval],
        weight[curveRefreshInterval], gain[curveRefreshInterval];

    int i = start;
    while (i < end && (rampSamplesLeft > 0 || crossfadeSamplesLeft > 0))
    {
        int n = 0;
        while (n < curveRefreshInterval && i + n < end && (rampSamplesLeft > 0 || crossfadeSamplesLeft > 0))
        {
            // Glide. A sample that sets the curves up again starts the next segment.
            if (rampSamplesLeft > 0)
            {
                if (n > 0 && (rampSamplesLeft - 1) % curveRefreshInterval == 0)
                    break;

                if (--rampSamplesLeft == 0)
                {
                    currentCeilingDb = targetCeilingDb;
                    currentSoftness = targetSoftness;
                }
                else
                {
                    currentCeilingDb += ceilingStep;
                    currentSoftness += softnessStep;
                }
                if (rampSamplesLeft % curveRefreshInterval == 0)
                    refreshCurves();
            }

            // Crossfade weight of the previous curve, and the DELTA compensation factor u.
            const double xf = crossfadeSamplesLeft > 0 ? static_cast<double> (crossfadeSamplesLeft) / crossfadeLength : 0.0;
            double u = compensation (mode, curve);
            if (xf > 0.0)
                u = u * (1.0 - xf) + compensation (previousMode, previousCurve) * xf;

            ceilingDb[n] = currentCeilingDb;   // ceiling linear and its inverse follow below, in pairs
            weight[n] = xf;
            gain[n] = u;

            // The crossfade moves on one sample.
            if (crossfadeSamplesLeft > 0)
                --crossfadeSamplesLeft;
            ++n;
        }

        // The glide's ceiling as 10^(ceiling/20) and its reciprocal for every sample of the segment.
        kernels->ceilings (ceilingDb, linear, inverse, n);
        ceilingLinear = linear[n - 1];
        inverseCeiling = inverse[n - 1];

        // Clip the segment with these values.
        const ClipperKernels::Transition segment { linear, inverse, weight, gain,
                                                   shapeFor (mode, curveKernel), shapeFor (previousMode, previousKernel),
                                                   &curveKernel, &previousKernel, delta };
        for (int ch = 0; ch < numChannels; ++ch)
            kernels->transition (segment, channels[ch] + i, n, previousSample[ch]);
        i += n;
    }
    return i;
}

//==============================================================================
void Clipper::processSteady (double* const* channels, int numChannels, int start, int end) noexcept
{
    const Kernel& k = curveKernel;
    const Shape shape = shapeFor (mode, k);
    // A level from which the knee's t is at its wall whatever the rounding: past it, the vector
    // loops skip the logarithm and the exponential.
    const double pastWall = shape == Shape::knee
                                ? std::exp ((k.kneeStartDb + k.kneeWidthDb * k.wall) / Kernel::dbPerNeper) * (1.0 + 1.0e-9)
                                : 0.0;

    const ClipperKernels::Steady steady { &k, shape, delta, inverseCeiling, ceilingLinear, compensation (mode, curve), pastWall };
    for (int ch = 0; ch < numChannels; ++ch)
        kernels->steady (steady, channels[ch], start, end, previousSample[ch]);
}
} // namespace krel
