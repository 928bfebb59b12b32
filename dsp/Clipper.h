#pragma once

#include "ClipCurve.h"
#include "ClipSettings.h"
#include "ClipperKernels.h"

namespace krel
{
// Runs a ClipCurve on every sample at the oversampled rate: ramps ceiling and softness over 20 ms,
// crossfades modes over 10 ms, anti-aliases HARD at low oversampling and produces DELTA.
// At most two channels; never allocates.
class Clipper
{
public:
    // Sets the 20 ms ramp and 10 ms crossfade lengths for the rate the clipper runs at.
    void prepare (double oversampledRate) noexcept;

    void configure (const ClipSettings& settings) noexcept;
    void reset() noexcept;

    // In place; numChannels <= 2.
    void process (double* const* channels, int numChannels, int numSamples) noexcept;

    // AVX2 where the processor has it (the default), decided in prepare(): the knee runs four samples
    // at a time; false keeps the two-sample baseline. Both give the same bits.
    void allowWideKernels (bool allowed) noexcept  { wideAllowed = allowed; }
    bool usesWideKernels() const noexcept          { return kernels->wide; }

    // Hard clip with first-order antiderivative anti-aliasing applied only to the removed part.
    static double antiAliasedHardClip (double h, double previous) noexcept;

    int getRampLength() const noexcept            { return rampLength; }
    int getCrossfadeLength() const noexcept       { return crossfadeLength; }
    double getCurrentCeilingDb() const noexcept   { return currentCeilingDb; }
    double getCurrentSoftness() const noexcept    { return currentSoftness; }
    bool isRamping() const noexcept               { return rampSamplesLeft > 0; }
    bool isCrossfading() const noexcept           { return crossfadeSamplesLeft > 0; }
    const ClipCurve& getCurve() const noexcept    { return curve; }

private:
    using Shape = ClipperKernels::Shape;

    void refreshCurves() noexcept;
    void refreshCeiling() noexcept;
    static double compensation (int mode, const ClipCurve& c) noexcept;
    Shape shapeFor (int m, const ClipCurve::Kernel& k) const noexcept;

    // While a glide or a crossfade runs: advances the per-sample state in segments of at most 32 samples
    // with fixed curves, and shapes each segment. Returns the position where both have ended (or end).
    int processTransition (double* const* channels, int numChannels, int start, int end) noexcept;

    // Sample positions [start, end) with constant parameters.
    void processSteady (double* const* channels, int numChannels, int start, int end) noexcept;

    static constexpr int curveRefreshInterval = 32;

    ClipCurve curve, previousCurve;
    ClipCurve::Kernel curveKernel, previousKernel;   // derived from the two curves whenever they are set up
    int mode = 0, previousMode = 0;
    bool lowOversampling = false, delta = false, configured = false;
    bool wideAllowed = true;
    const ClipperKernels* kernels = &ClipperKernels::baseline();

    double currentCeilingDb = 0.0, targetCeilingDb = 0.0, ceilingStep = 0.0;
    double currentSoftness = 0.5, targetSoftness = 0.5, softnessStep = 0.0;
    double ceilingLinear = 1.0, inverseCeiling = 1.0;

    int rampLength = 960, crossfadeLength = 480;
    int rampSamplesLeft = 0, crossfadeSamplesLeft = 0;
    double previousSample[2] {};
};
} // namespace krel
