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
        : techo (tree.getRawParameterValue (ParamIDs::ceiling)),
          modo (tree.getRawParameterValue (ParamIDs::mode)),
          suavidad (tree.getRawParameterValue (ParamIDs::softness)),
          ganancia (tree.getRawParameterValue (ParamIDs::gain)),
          calidad (tree.getRawParameterValue (ParamIDs::quality)),
          calidadRender (tree.getRawParameterValue (ParamIDs::renderQuality)),
          fase (tree.getRawParameterValue (ParamIDs::phase)),
          delta (tree.getRawParameterValue (ParamIDs::delta)),
          bypass (tree.getRawParameterValue (ParamIDs::bypass))
    {
    }

    float ceilingDb() const noexcept             { return techo->load(); }
    int mode() const noexcept                    { return ParamRead::mode (modo->load()); }
    double softness() const noexcept             { return ParamRead::softness (suavidad->load()); }
    double linearGain() const noexcept           { return ParamRead::linearGain (ganancia->load()); }
    bool minimumPhase() const noexcept           { return ParamRead::isOn (fase->load()); }
    bool deltaOn() const noexcept                { return ParamRead::isOn (delta->load()); }
    bool bypassOn() const noexcept               { return ParamRead::isOn (bypass->load()); }

    // The oversampling index in force: the render quality while the host renders offline.
    int quality (bool nonRealtime) const noexcept
    {
        return ParamRead::effectiveQuality (calidad->load(), calidadRender->load(), nonRealtime);
    }

private:
    std::atomic<float>* techo;
    std::atomic<float>* modo;
    std::atomic<float>* suavidad;
    std::atomic<float>* ganancia;
    std::atomic<float>* calidad;
    std::atomic<float>* calidadRender;
    std::atomic<float>* fase;
    std::atomic<float>* delta;
    std::atomic<float>* bypass;
};
} // namespace krel
