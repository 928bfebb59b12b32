#pragma once

#include "Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace krel
{
// The raw parameter values the engine reads on any thread, fetched from the tree once, read by the
// rules in ParamRead. Every call loads the atomic afresh: a value may change between two calls.
class LiveParameters
{
public:
    explicit LiveParameters (juce::AudioProcessorValueTreeState& tree)
        : rawCeiling (tree.getRawParameterValue (ParamIDs::ceiling)),
          rawMode (tree.getRawParameterValue (ParamIDs::mode)),
          rawSoftness (tree.getRawParameterValue (ParamIDs::softness)),
          rawGain (tree.getRawParameterValue (ParamIDs::gain)),
          rawQuality (tree.getRawParameterValue (ParamIDs::quality)),
          rawRenderQuality (tree.getRawParameterValue (ParamIDs::renderQuality)),
          rawPhase (tree.getRawParameterValue (ParamIDs::phase)),
          rawDelta (tree.getRawParameterValue (ParamIDs::delta)),
          rawBypass (tree.getRawParameterValue (ParamIDs::bypass))
    {
    }

    float ceilingDb() const noexcept             { return rawCeiling->load(); }
    int mode() const noexcept                    { return ParamRead::mode (rawMode->load()); }
    double softness() const noexcept             { return ParamRead::softness (rawSoftness->load()); }
    float gainDb() const noexcept                { return rawGain->load(); }
    double linearGain() const noexcept           { return ParamRead::linearGain (gainDb()); }
    bool minimumPhase() const noexcept           { return ParamRead::isOn (rawPhase->load()); }
    bool deltaOn() const noexcept                { return ParamRead::isOn (rawDelta->load()); }
    bool bypassOn() const noexcept               { return ParamRead::isOn (rawBypass->load()); }

    // The oversampling index in force: the render quality while the host renders offline.
    int quality (bool nonRealtime) const noexcept
    {
        return ParamRead::effectiveQuality (rawQuality->load(), rawRenderQuality->load(), nonRealtime);
    }

private:
    std::atomic<float>* rawCeiling;
    std::atomic<float>* rawMode;
    std::atomic<float>* rawSoftness;
    std::atomic<float>* rawGain;
    std::atomic<float>* rawQuality;
    std::atomic<float>* rawRenderQuality;
    std::atomic<float>* rawPhase;
    std::atomic<float>* rawDelta;
    std::atomic<float>* rawBypass;
};
} // namespace krel
