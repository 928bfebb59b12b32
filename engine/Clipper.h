#pragma once

#include "ClipCurve.h"
#include "ClipSettings.h"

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
    void refreshCurves() noexcept;
    void refreshCeiling() noexcept;
    static double compensation (int mode, const ClipCurve& c) noexcept;
    double shape (int m, const ClipCurve& c, double h, double previous) const noexcept;

    ClipCurve curve, previousCurve;
    int mode = 0, previousMode = 0;
    bool lowOversampling = false, delta = false, configured = false;

    double currentCeilingDb = 0.0, targetCeilingDb = 0.0, ceilingStep = 0.0;
    double currentSoftness = 0.5, targetSoftness = 0.5, softnessStep = 0.0;
    double ceilingLinear = 1.0, inverseCeiling = 1.0;

    int rampLength = 960, crossfadeLength = 480;
    int rampSamplesLeft = 0, crossfadeSamplesLeft = 0;
    double previousSample[2] {};
};
