#pragma once

#include "FactoryPreset.h"

#include <vector>

namespace krel
{
// The shipped presets, built once per process and shared by every instance.
const std::vector<FactoryPreset>& getFactoryPresets();
int getNumFactoryPresets();

// The English or Spanish name; indices outside the table give its first or last preset.
juce::String getFactoryPresetName (int index, bool english);

// bypass and delta: no preset, Init or preset file ever changes them.
bool isExemptFromPresets (const juce::String& parameterID);
} // namespace krel
