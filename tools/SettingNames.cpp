/*
 * Holds the table that maps the plug-in's parameter IDs to report keys and choice words, built
 * once. Lookups search it linearly; reportKey falls back to the ID itself when the ID is not
 * found, after a debug assertion.
 */
#include "SettingNames.h"

#include "plugin/Parameters.h"

namespace krel
{
using namespace juce;

const std::vector<SettingName>& SettingNames::all()
{
    // The lambda runs on the first call only, and the static keeps the table for the program's
    // life, so the pointers forParameter returns stay valid.
    static const std::vector<SettingName> names = []
    {
        auto renderQualities = qualityChoices();
        // render_quality's words are quality's with "same" in front, so its index 1 matches
        // quality's index 0.
        renderQualities.insert (0, "same");
        return std::vector<SettingName> {
            { ParamIDs::ceiling,       "ceiling_db",       {} },
            { ParamIDs::mode,          "mode",             { "hard", "classic", "pro", "hybrid" } },
            { ParamIDs::softness,      "softness_percent", {} },
            { ParamIDs::gain,          "gain_db",          {} },
            { ParamIDs::quality,       "quality",          qualityChoices() },
            { ParamIDs::renderQuality, "render_quality",   renderQualities },
            { ParamIDs::phase,         "phase",            { "linear", "minimum" } },
            { ParamIDs::delta,         "delta",            {} },
            { ParamIDs::bypass,        "bypass",           {} },
        };
    }();
    return names;
}

const SettingName* SettingNames::forParameter (const String& parameterID)
{
    for (const auto& name : all())
        if (parameterID == name.parameterID)
            return &name;
    return nullptr;
}

String SettingNames::reportKey (const String& parameterID)
{
    const auto* name = forParameter (parameterID);
    jassert (name != nullptr);
    return name != nullptr ? String (name->reportKey) : parameterID;
}
} // namespace krel
