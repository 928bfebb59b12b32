/*
 * Builds the host-visible parameter layout and the rules by which the engine turns raw parameter
 * floats into usable values. Both quality choice lists share one static list; the render list is
 * that list with one extra entry in front, so render index k maps to quality index k - 1. The
 * ParamRead functions clamp and truncate, so any float yields an index in range, including
 * non-finite values.
 */
#include "Parameters.h"

#include "dsp/DecibelScale.h"

#include <cmath>

namespace krel
{
using namespace juce;

const StringArray& qualityChoices()
{
    // A function-local static: built once on first use and shared by both choice parameters.
    static const StringArray choices { "x1", "x2", "x4", "x8", "x16", "x32", "x64", "x128", "x256" };
    return choices;
}

StringArray renderQualityChoices()
{
    auto list = qualityChoices();
    // Render index 0 means "follow the live quality"; effectiveQuality applies this rule.
    list.insert (0, "IGUAL");
    return list;
}

AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using Layout = AudioProcessorValueTreeState::ParameterLayout;
    Layout layout;

    layout.add (std::make_unique<AudioParameterFloat> (ParameterID { ParamIDs::ceiling, 1 }, "Techo",
                                                       NormalisableRange<float> (-24.0f, 0.0f, 0.01f), 0.0f));
    layout.add (std::make_unique<AudioParameterChoice> (ParameterID { ParamIDs::mode, 1 }, "Modo",
                                                        StringArray { "HARD", "CLASSIC", "PRO",
                                                                      String (CharPointer_UTF8 ("H\xc3\x8d" "BRIDO")) },
                                                        0));
    layout.add (std::make_unique<AudioParameterFloat> (ParameterID { ParamIDs::softness, 1 }, "Suavidad",
                                                       NormalisableRange<float> (0.0f, 100.0f), 50.0f));
    layout.add (std::make_unique<AudioParameterFloat> (ParameterID { ParamIDs::gain, 1 }, "Ganancia",
                                                       NormalisableRange<float> (-12.0f, 24.0f, 0.01f), 0.0f));
    // Defaults to index 2, the "x4" entry.
    layout.add (std::make_unique<AudioParameterChoice> (ParameterID { ParamIDs::quality, 1 }, "Calidad",
                                                        qualityChoices(), 2));
    layout.add (std::make_unique<AudioParameterChoice> (ParameterID { ParamIDs::renderQuality, 1 }, "Calidad render",
                                                        renderQualityChoices(), 0));
    layout.add (std::make_unique<AudioParameterChoice> (ParameterID { ParamIDs::phase, 1 }, "Fase",
                                                        StringArray { "LINEAL",
                                                                      String (CharPointer_UTF8 ("M\xc3\x8dNIMA")) },
                                                        0));
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { ParamIDs::delta, 1 }, "Delta", false));
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { ParamIDs::bypass, 1 }, "Bypass", false));
    return layout;
}

namespace ParamRead
{
    // Truncation of a float that may be anything a host or a damaged state delivers.
    static int truncated (float raw, int lo, int hi) noexcept
    {
        // NaN and infinities map to lo. The inner clamp to ±1e6 keeps the float-to-int cast
        // defined before the final range clamp, so 2.7 gives 2 and -5 gives lo.
        if (! std::isfinite (raw))
            return lo;
        return jlimit (lo, hi, (int) jlimit (-1.0e6f, 1.0e6f, raw));
    }

    int mode (float raw) noexcept               { return truncated (raw, 0, 3); }
    // Maps the 0..100 percent value to 0..1 by division alone.
    double softness (float raw) noexcept        { return (double) raw / 100.0; }
    double linearGain (float rawDb) noexcept    { return DecibelScale::toGain ((double) rawDb); }
    int quality (float raw) noexcept            { return truncated (raw, 0, 8); }
    int renderQuality (float raw) noexcept      { return truncated (raw, 0, 9); }
    // Bools and two-entry choices store 0 or 1, and the 0.5 threshold separates them.
    bool isOn (float raw) noexcept              { return raw > 0.5f; }

    int effectiveQuality (float rawQuality, float rawRenderQuality, bool nonRealtime) noexcept
    {
        const int render = renderQuality (rawRenderQuality);
        // Offline with a render index above 0 uses render - 1; otherwise the live quality applies.
        // For example, render index 4 ("x8") offline gives quality index 3, also "x8". In realtime
        // the render value is ignored.
        const int index = (nonRealtime && render > 0) ? render - 1 : quality (rawQuality);
        return jlimit (0, 8, index);
    }
}
} // namespace krel
