#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace krel
{
// The nine parameters, in the order hosts list them, and how the engine reads their raw values.
namespace ParamIDs
{
    inline constexpr const char* ceiling = "techo";
    inline constexpr const char* mode = "modo";
    inline constexpr const char* softness = "suavidad";
    inline constexpr const char* gain = "ganancia";
    inline constexpr const char* quality = "calidad";
    inline constexpr const char* renderQuality = "calidad_render";
    inline constexpr const char* phase = "fase";
    inline constexpr const char* delta = "delta";
    inline constexpr const char* bypass = "bypass";

    inline constexpr int count = 9;
    inline constexpr const char* all[count] { ceiling, mode, softness, gain, quality,
                                              renderQuality, phase, delta, bypass };
}

// "x1" ... "x256": oversampling factor 2^index.
const juce::StringArray& qualityChoices();

// "IGUAL" followed by qualityChoices(): render index k >= 1 is quality index k - 1.
juce::StringArray renderQualityChoices();

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// Reading rules for raw (denormalised) values.
namespace ParamRead
{
    int mode (float raw) noexcept;                 // truncated, 0..3
    double softness (float raw) noexcept;          // 0..1
    double linearGain (float rawDb) noexcept;      // 0 at or below -100 dB
    int quality (float raw) noexcept;              // truncated, 0..8
    int renderQuality (float raw) noexcept;        // truncated; 0 = same as quality
    bool isOn (float raw) noexcept;                // > 0.5

    // The oversampling index in force for the given raw values.
    int effectiveQuality (float rawQuality, float rawRenderQuality, bool nonRealtime) noexcept;
}
} // namespace krel
