/*
 * Serves the shipped preset table: its count, a name for any index (clamped into range), and which
 * parameter IDs presets leave alone.
 */
#include "FactoryPresets.h"

#include "plugin/Parameters.h"

namespace krel
{
using namespace juce;

const std::vector<FactoryPreset>& getFactoryPresets()
{
    // A function-local static, so the table is built once, thread-safely, on the first call and
    // then shared.
    static const std::vector<FactoryPreset> presets {
        { "Pistas", "Tracks",
          { { ParamIDs::mode, 0.0f }, { ParamIDs::quality, 0.0f } } },
        { "Antes del limitador", "Before the limiter",
          { { ParamIDs::mode, 3.0f }, { ParamIDs::softness, 50.0f }, { ParamIDs::quality, 3.0f } } },
        { "Despu\xc3\xa9s del limitador", "After the limiter",
          { { ParamIDs::mode, 0.0f }, { ParamIDs::ceiling, -0.1f }, { ParamIDs::quality, 3.0f } } },
    };
    return presets;
}

int getNumFactoryPresets()
{
    return (int) getFactoryPresets().size();
}

String getFactoryPresetName (int index, bool english)
{
    // With three presets, index -1 reads preset 0 and index 7 reads preset 2.
    const auto& preset = getFactoryPresets()[(size_t) jlimit (0, getNumFactoryPresets() - 1, index)];
    return preset.name.in (english);
}

bool isExemptFromPresets (const String& parameterID)
{
    return parameterID == ParamIDs::bypass || parameterID == ParamIDs::delta;
}
} // namespace krel
