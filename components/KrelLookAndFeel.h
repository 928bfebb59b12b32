#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace krel
{
// Draws the framework's stock widgets (buttons, popup menus, tooltips, text boxes, alert windows)
// in the palette. Rotary sliders are drawn by the knob itself, so they draw nothing here.
class KrelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    KrelLookAndFeel();

    // Button
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // PopupMenu
    juce::Font getPopupMenuFont() override;

    // Slider
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;

    // TooltipWindow
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    // A lone symbol ("?", "↶") gets a large font; letters and words a small one.
    static float textButtonFontHeight (const juce::String& buttonText);

    // Tooltip box for a text of the given one-line width: one 17-pixel line per full 340 pixels of
    // text, at most 360 wide, placed below right of the pointer and kept inside the parent area.
    static juce::Rectangle<int> tooltipBoundsForTextWidth (int textWidth, juce::Point<int> screenPos,
                                                           juce::Rectangle<int> parentArea);

    // Width of the text laid out on one line in the tooltip font (blank glyphs do not count).
    static int tooltipTextWidth (const juce::String& tipText);

    static constexpr float tooltipFontHeight = 13.0f;
};
} // namespace krel
