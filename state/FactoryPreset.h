#pragma once

#include "BilingualText.h"

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace krel
{
// A factory preset: a few parameter values applied on top of the defaults.
struct FactoryPreset
{
    BilingualText name;     // the Spanish one is also what presetName records when the preset is applied
    std::vector<std::pair<juce::String, float>> values;   // parameter ID, value in its own units
};
} // namespace krel
