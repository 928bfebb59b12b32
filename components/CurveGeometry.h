#pragma once

#include <juce_core/juce_core.h>

namespace krel
{
// Where the curve view puts a level. Input and output are amplitudes in units of the ceiling; the
// input runs from 0 to 2 (+6 dB over the ceiling) left to right, the output from 0 to 1.25 upwards.
struct CurveGeometry
{
    static constexpr float left = 8.0f;
    static constexpr float top = 22.0f;
    static constexpr double maxInput = 2.0;
    static constexpr double maxOutput = 1.25;

    float width = 0.0f;    // D
    float height = 0.0f;   // M

    static CurveGeometry forSize (int w, int h) noexcept
    {
        return { (float) juce::jmax (0, w - 16), (float) juce::jmax (0, h - 34) };
    }

    float bottom() const noexcept                   { return top + height; }
    float xForInput (double input) const noexcept   { return left + (float) (input * 0.5) * width; }

    float yForOutput (double output) const noexcept
    {
        return bottom() - (float) (juce::jlimit (0.0, maxOutput, output) / maxOutput) * height;
    }
};
} // namespace krel
