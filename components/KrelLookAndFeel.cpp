/*
 * Gives the framework's stock widgets the palette's look. The constructor fills the colour table
 * once, so every widget drawn through this look-and-feel finds its colours by id. Button drawing
 * splits into a rounded background, picked from toggle and hover state, and centred text whose
 * size comes from textButtonFontHeight. Popup menus only get a bold font, and rotary sliders draw
 * nothing. Tooltip sizing runs through two static steps, measuring the text's one-line width and
 * then turning that width into a box near the pointer, and drawTooltip fills that box with fixed
 * inner margins.
 */
#include "KrelLookAndFeel.h"

#include "ButtonAccent.h"
#include "Fonts.h"
#include "Palette.h"

#include <cwctype>

namespace krel
{
KrelLookAndFeel::KrelLookAndFeel()
{
    setColour (juce::TextButton::textColourOffId, Palette::dimText);
    setColour (juce::PopupMenu::backgroundColourId, Palette::raisedPanel);
    setColour (juce::PopupMenu::textColourId, Palette::lightText);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Palette::blueAccent);
    setColour (juce::PopupMenu::highlightedTextColourId, Palette::background);
    setColour (juce::PopupMenu::headerTextColourId, Palette::dimText);
    setColour (juce::TextEditor::backgroundColourId, Palette::raisedPanel);
    setColour (juce::TextEditor::textColourId, Palette::lightText);
    setColour (juce::TextEditor::outlineColourId, Palette::raisedPanel);
    setColour (juce::TextEditor::focusedOutlineColourId, Palette::blueAccent);
    setColour (juce::CaretComponent::caretColourId, Palette::lightText);
    setColour (juce::AlertWindow::backgroundColourId, Palette::panel);
    setColour (juce::AlertWindow::textColourId, Palette::lightText);
    setColour (juce::AlertWindow::outlineColourId, Palette::raisedPanel);
}

void KrelLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                            bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The background sits one pixel inside each edge. jmax keeps a button narrower or shorter than
    // 2 pixels at zero size instead of a negative one.
    const auto width = (float) juce::jmax (0, button.getWidth() - 2);
    const auto height = (float) juce::jmax (0, button.getHeight() - 2);

    juce::Colour fill = Palette::raisedPanel;

    // A toggled button takes its own accent whether or not it is hovered. The backgroundColour
    // argument is never read.
    if (button.getToggleState())
        fill = ButtonAccent::get (button);
    else if (shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown)
        fill = Palette::raisedHover();

    g.setColour (fill);
    g.fillRoundedRectangle (1.0f, 1.0f, width, height, 3.0f);
}

float KrelLookAndFeel::textButtonFontHeight (const juce::String& buttonText)
{
    // Only a single non-alphabetic character counts as a symbol. For example "?" gets 16, while
    // "A" and "OK" get 11.
    const auto isLoneSymbol = buttonText.length() == 1
                              && ! std::iswalpha ((wint_t) buttonText[0]);
    return isLoneSymbol ? 16.0f : 11.0f;
}

juce::Font KrelLookAndFeel::getTextButtonFont (juce::TextButton& button, int)
{
    return boldFont (textButtonFontHeight (button.getButtonText()));
}

void KrelLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button,
                                      bool shouldDrawButtonAsHighlighted, bool)
{
    // The height argument is ignored by getTextButtonFont; the size depends only on the text.
    g.setFont (getTextButtonFont (button, button.getHeight()));

    // Dark text on a toggled button's accent fill, light text under the mouse, and otherwise the
    // button's off colour, which the constructor sets to dimText unless the button overrides it.
    if (button.getToggleState())
        g.setColour (Palette::background);
    else if (shouldDrawButtonAsHighlighted)
        g.setColour (Palette::lightText);
    else
        g.setColour (button.findColour (juce::TextButton::textColourOffId));

    // No ellipsis is added when the text is wider than the button.
    g.drawText (button.getButtonText(), button.getLocalBounds().toFloat(),
                juce::Justification::centred, false);
}

juce::Font KrelLookAndFeel::getPopupMenuFont()
{
    return boldFont (13.0f);
}

void KrelLookAndFeel::drawRotarySlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider&)
{
    // The knob paints its own dial behind the invisible slider.
}

int KrelLookAndFeel::tooltipTextWidth (const juce::String& tipText)
{
    juce::GlyphArrangement glyphs;
    // The text is laid out as one line at the origin. The bounding box leaves out trailing
    // whitespace, and the width is truncated to whole pixels.
    glyphs.addLineOfText (plainFont (tooltipFontHeight), tipText, 0.0f, 0.0f);
    return (int) glyphs.getBoundingBox (0, -1, false).getWidth();
}

juce::Rectangle<int> KrelLookAndFeel::tooltipBoundsForTextWidth (int textWidth, juce::Point<int> screenPos,
                                                                 juce::Rectangle<int> parentArea)
{
    textWidth = juce::jmax (0, textWidth);
    // 18 pixels of padding, capped at 360. For example, a width of 500 gives min(518, 360) = 360
    // wide and (500 / 340) * 17 + 27 = 44 high, while a width of 100 gives 118 by 27.
    const auto width = juce::jmin (textWidth + 18, 360);
    const auto height = (textWidth / 340) * 17 + 27;

    // constrainedWithin slides the box back inside parentArea near a screen edge, keeping its size
    // where it fits.
    return juce::Rectangle<int> (screenPos.x + 12, screenPos.y + 18, width, height)
               .constrainedWithin (parentArea);
}

juce::Rectangle<int> KrelLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                        juce::Rectangle<int> parentArea)
{
    return tooltipBoundsForTextWidth (tooltipTextWidth (tipText), screenPos, parentArea);
}

void KrelLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll (Palette::raisedPanel);
    g.setColour (Palette::lightText);
    g.setFont (plainFont (tooltipFontHeight));
    // Text is inset 8 pixels left and right and 4 pixels top and bottom, and is wrapped onto at
    // most 4 lines.
    g.drawFittedText (text, 8, 4, juce::jmax (0, width - 16), juce::jmax (0, height - 8),
                      juce::Justification::centredLeft, 4, 0.0f);
}
} // namespace krel
