#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

// A factory preset: a few parameter values applied on top of the defaults.
struct FactoryPreset
{
    const char* nameEs;     // UTF-8; also what presetName records when the preset is applied
    const char* nameEn;     // UTF-8
    std::vector<std::pair<juce::String, float>> values;   // parameter ID, value in its own units
};
