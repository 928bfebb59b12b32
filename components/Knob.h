#pragma once

#include "FineSlider.h"
#include "ValueEntryBox.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace krel
{
// Rotary control bound to one parameter: caption on top, dial in the middle, value underneath.
// The invisible FineSlider over the dial does the mouse work; the knob paints everything itself.
class Knob : public juce::Component
{
public:
    using ValueToText = std::function<juce::String (double)>;

    // Names and tooltips are UTF-8 texts and may be null (empty).
    Knob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID,
          const char* spanishName, const char* englishName, juce::Colour accentColour,
          ValueToText valueToText, const char* spanishTooltip, const char* englishTooltip);

    // Set by the owner (and followed by a repaint) while the control has no effect: drawn faded.
    bool dimmed = false;

    void paint (juce::Graphics&) override;
    void resized() override;

    FineSlider& getSlider() noexcept    { return slider; }
    bool isBipolar() const noexcept     { return bipolar; }

    // The dial runs clockwise from seven-thirty to four-thirty; 0 is twelve o'clock.
    static constexpr float startAngle = 3.926991f;   // 1.25 pi
    static constexpr float endAngle = 8.63938f;      // 2.75 pi
    static constexpr float sweepAngle = 4.712389f;   // 1.5 pi

    // Component property of the slider that asks for a scale of dots around the dial.
    static const juce::Identifier scaleProperty;

private:
    void showValueEditor();

    FineSlider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
    ValueEntryBox valueEditor;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;
    const char* spanishName;
    const char* englishName;
    juce::Colour accentColour;
    ValueToText valueToText;
    bool bipolar = false;

    JUCE_DECLARE_NON_COPYABLE (Knob)
};
} // namespace krel
