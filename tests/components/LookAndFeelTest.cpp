/*
 * Tests KrelLookAndFeel and the helpers around it: signed number readouts, derived palette shades,
 * fonts for text buttons and popup menus, tooltip sizing and drawing, button fill and text
 * colours, the colours given to stock widgets, and the embedded emblem artwork. Most checks are
 * parametrised tables. The drawing tests paint into a transparent image with a local look and
 * feel, sample pixels against palette colours within a tolerance, and save the picture as an
 * artefact. Components that take the look and feel drop it again before the local object goes out
 * of scope.
 */
#include "ComponentTestSupport.h"

#include "components/ButtonAccent.h"
#include "components/Emblem.h"
#include "components/Fonts.h"
#include "components/KrelLookAndFeel.h"
#include "components/NumberText.h"
#include "components/Palette.h"

#include <KrelBinaryData.h>

namespace krel
{
namespace
{
    // The sign expected in front of every negative readout below.
    const juce::String minus = juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92"));

    //==============================================================================
    struct NumberCase
    {
        double value;
        int decimals;
        bool showPlus;
        juce::String expected;
    };

    class SignedNumberText : public ::testing::TestWithParam<NumberCase> {};

    // The value is rounded to the requested decimals before the sign is chosen. −0.04 at one
    // decimal becomes "0.0" with no sign, while −0.06 becomes −0.1 with the sign. The plus appears
    // only for nonzero results, so 0.04 with the plus flag still reads "0.0".
    TEST_P (SignedNumberText, FormatsWithTrueMinusAndNoSignedZero)
    {
        const auto& c = GetParam();
        EXPECT_EQ (signedNumberText (c.value, c.decimals, c.showPlus), c.expected)
            << c.value << " with " << c.decimals << " decimals";
    }

    INSTANTIATE_TEST_SUITE_P (Readouts, SignedNumberText, ::testing::Values (
        NumberCase { -3.04, 1, false, minus + "3.0" },
        NumberCase { 0.04, 1, true, "0.0" },
        NumberCase { 2.0, 0, true, "+2" },
        NumberCase { -0.4, 0, false, "0" },
        NumberCase { -0.04, 1, false, "0.0" },
        NumberCase { -0.06, 1, false, minus + "0.1" },
        NumberCase { 49.6, 0, false, "50" },          // String (double, 0) alone would print 49.6
        NumberCase { -49.6, 0, true, minus + "50" },
        NumberCase { 0.0, 0, true, "0" },
        NumberCase { 6.0, 0, true, "+6" },
        NumberCase { -30.0, 0, true, minus + "30" },
        NumberCase { 1.3, 1, true, "+1.3" },
        NumberCase { -24.0, 1, false, minus + "24.0" },
        NumberCase { 12.345, 2, false, "12.35" }));

    //==============================================================================
    struct ShadeCase
    {
        const char* name;
        juce::Colour shade;
        juce::uint32 expected;
    };

    class PaletteShades : public ::testing::TestWithParam<ShadeCase> {};

    // Compares exact ARGB values, so any change to a base colour or to how its shade is derived
    // fails here.
    TEST_P (PaletteShades, MatchTheFrameworksBrighter)
    {
        EXPECT_EQ (GetParam().shade.getARGB(), GetParam().expected) << GetParam().name;
    }

    INSTANTIATE_TEST_SUITE_P (Recurring, PaletteShades, ::testing::Values (
        ShadeCase { "button hover", Palette::raisedHover(), 0xFF374347u },
        ShadeCase { "knob body hover", Palette::knobBodyHover(), 0xFF323E42u },
        ShadeCase { "knob track", Palette::knobTrack(), 0xFF2A373Bu },
        ShadeCase { "accent hover", Palette::blueAccentHover(), 0xFF6F9BFFu }));

    //==============================================================================
    struct FontCase
    {
        juce::String text;
        float height;
    };

    class TextButtonFont : public ::testing::TestWithParam<FontCase> {};

    // The button height of 22 is the same in every case. Only lone symbols such as "?" and the
    // arrows get 16. Single letters, longer labels and the empty label get 11, and all of them are
    // bold.
    TEST_P (TextButtonFont, LoneSymbolsAreLargeEverythingElseSmall)
    {
        KrelLookAndFeel lookAndFeel;
        juce::TextButton button (GetParam().text);
        const auto font = lookAndFeel.getTextButtonFont (button, 22);
        EXPECT_FLOAT_EQ (font.getHeight(), GetParam().height) << GetParam().text;
        EXPECT_TRUE (font.isBold());
    }

    INSTANTIATE_TEST_SUITE_P (Labels, TextButtonFont, ::testing::Values (
        FontCase { "?", 16.0f },
        FontCase { juce::String (juce::CharPointer_UTF8 ("\xe2\x86\xb6")), 16.0f },   // undo arrow
        FontCase { juce::String (juce::CharPointer_UTF8 ("\xe2\x86\xb7")), 16.0f },   // redo arrow
        FontCase { "A", 11.0f },
        FontCase { "EN", 11.0f },
        FontCase { "x16", 11.0f },
        FontCase { "FREEZE", 11.0f },
        FontCase { "", 11.0f }));

    //==============================================================================
    struct TooltipCase
    {
        const char* name;
        int textWidth;
        juce::Point<int> position;
        juce::Rectangle<int> parent;
        juce::Rectangle<int> expected;
    };

    class TooltipBounds : public ::testing::TestWithParam<TooltipCase> {};

    TEST_P (TooltipBounds, SizeFollowsTextAndStaysInsideTheParent)
    {
        const auto& c = GetParam();
        // The box sits 12 right of and 18 below the position, and is 18 wider than the text. At
        // width 100 and (200, 300) that gives {212, 318, 118, 27}.
        EXPECT_EQ (KrelLookAndFeel::tooltipBoundsForTextWidth (c.textWidth, c.position, c.parent), c.expected)
            << c.name;
    }

    const juce::Rectangle<int> screen { 0, 0, 1920, 1080 };

    // One line is 27 high and each extra line adds 17. Width 340 is just enough to need a second
    // line (44 high), and width is capped at 360, so 700 takes three lines (61 high). Near the
    // parent's right or bottom edge the box is pushed back inside: 1920 − 118 = 1802 and 1080 − 27
    // = 1053. A parent smaller than the box gets the whole parent.
    INSTANTIATE_TEST_SUITE_P (Boxes, TooltipBounds, ::testing::Values (
        TooltipCase { "one short line", 100, { 200, 300 }, screen, { 212, 318, 118, 27 } },
        TooltipCase { "long text wraps", 700, { 200, 300 }, screen, { 212, 318, 360, 61 } },
        TooltipCase { "just under a line", 339, { 0, 0 }, screen, { 12, 18, 357, 27 } },
        TooltipCase { "a full line adds one", 340, { 0, 0 }, screen, { 12, 18, 358, 44 } },
        TooltipCase { "at the parent's corner", 100, { 1919, 1079 }, screen, { 1802, 1053, 118, 27 } },
        TooltipCase { "parent smaller than the box", 700, { 5, 5 }, { 0, 0, 200, 40 }, { 0, 0, 200, 40 } },
        TooltipCase { "offset parent", 100, { 990, 590 }, { 400, 200, 600, 400 }, { 882, 573, 118, 27 } }));

    TEST (TooltipText, WidthGrowsWithTheTextAndIgnoresTrailingBlanks)
    {
        // Both widths must be positive, and the longer text must be more than four times as wide.
        // Trailing blanks must add no width.
        const auto shortWidth = KrelLookAndFeel::tooltipTextWidth ("Undo");
        const auto longWidth = KrelLookAndFeel::tooltipTextWidth ("Undo (Ctrl + Z) and a much longer explanation");
        EXPECT_GT (shortWidth, 0);
        EXPECT_GT (longWidth, 4 * shortWidth);
        EXPECT_EQ (KrelLookAndFeel::tooltipTextWidth ("Undo   "), shortWidth);
    }

    TEST (TooltipText, IsDrawnInLightTextOnASquareRaisedPanel)
    {
        KrelLookAndFeel lookAndFeel;
        // The image starts fully transparent, so every sampled panel pixel must come from
        // drawTooltip itself.
        juce::Image image (juce::Image::ARGB, 200, 40, true);
        {
            juce::Graphics g (image);
            lookAndFeel.drawTooltip (g, "Input true peak.", 200, 40);
        }

        EXPECT_TRUE (pixelNear (image, 0, 0, Palette::raisedPanel, 0));        // square corner, no outline
        EXPECT_TRUE (pixelNear (image, 199, 39, Palette::raisedPanel, 0));
        EXPECT_TRUE (pixelNear (image, 4, 20, Palette::raisedPanel, 0));       // left margin stays empty

        // Counts pixels within 20 of the text colour. More than 20 of them show that the string
        // was actually drawn.
        int textPixels = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 200; ++x)
                textPixels += isNear (image.getPixelAt (x, y), Palette::lightText, 20) ? 1 : 0;
        EXPECT_GT (textPixels, 20);
        saveArtefact (image, "tooltip.png");
    }

    //==============================================================================
    // A full block glyph fills the middle of the button with the text colour, so both colours can be read.
    const juce::String solidGlyph = juce::String (juce::CharPointer_UTF8 ("\xe2\x96\x88"));

    struct ButtonCase
    {
        const char* name;
        bool toggled;
        bool hasAccent;
        bool highlighted;
        juce::Colour fill;
        juce::Colour text;
    };

    class ButtonDrawing : public ::testing::TestWithParam<ButtonCase> {};

    // At (4, 12) the button's fill is sampled, at (30, 12) the glyph's text colour, and at (0, 12)
    // the transparent margin. The hotpink background argument never appears among the expected
    // fills, so the fill comes from the toggle, accent and hover state.
    TEST_P (ButtonDrawing, FillAndTextFollowToggleAccentAndHover)
    {
        const auto& c = GetParam();
        KrelLookAndFeel lookAndFeel;
        juce::TextButton button (solidGlyph);
        button.setLookAndFeel (&lookAndFeel);
        button.setBounds (0, 0, 60, 24);
        button.setToggleState (c.toggled, juce::dontSendNotification);
        if (c.hasAccent)
            ButtonAccent::set (button, Palette::blueAccent);

        juce::Image image (juce::Image::ARGB, 60, 24, true);
        {
            juce::Graphics g (image);
            lookAndFeel.drawButtonBackground (g, button, juce::Colours::hotpink, c.highlighted, false);
            lookAndFeel.drawButtonText (g, button, c.highlighted, false);
        }
        button.setLookAndFeel (nullptr);

        EXPECT_TRUE (pixelNear (image, 4, 12, c.fill, 0)) << c.name;
        EXPECT_TRUE (pixelNear (image, 30, 12, c.text, 2)) << c.name;
        EXPECT_EQ (image.getPixelAt (0, 12).getAlpha(), 0) << c.name << ": one pixel of margin";
        saveArtefact (image, juce::String ("button-") + c.name + ".png");
    }

    // A toggled-on button is filled with its accent, or with lightText when it has none, and shows
    // background-coloured text whether or not it is hovered. An untoggled button is filled with
    // the hover shade from PaletteShades when hovered and with raisedPanel when idle.
    INSTANTIATE_TEST_SUITE_P (States, ButtonDrawing, ::testing::Values (
        ButtonCase { "on-accent", true, true, false, Palette::blueAccent, Palette::background },
        ButtonCase { "on-accent-hovered", true, true, true, Palette::blueAccent, Palette::background },
        ButtonCase { "on-default", true, false, false, Palette::lightText, Palette::background },
        ButtonCase { "off-hovered", false, true, true, juce::Colour (0xFF374347u), Palette::lightText },
        ButtonCase { "off-idle", false, true, false, Palette::raisedPanel, Palette::dimText }));

    // A button without the property reads back lightText. Setting an accent writes the colour as a
    // lowercase hex string that get parses back.
    TEST (ButtonAccentProperty, IsWrittenAsLowercaseHexAndReadBack)
    {
        juce::TextButton button;
        EXPECT_EQ (ButtonAccent::get (button), Palette::lightText);

        ButtonAccent::set (button, Palette::blueAccent);
        EXPECT_EQ (button.getProperties()[ButtonAccent::propertyName].toString(), "ff5a8cff");
        EXPECT_EQ (ButtonAccent::get (button), Palette::blueAccent);
    }

    //==============================================================================
    TEST (RotarySlider, DrawsNothingUnderThisLookAndFeel)
    {
        // Knob draws its own dial, so a rotary slider must paint not a single pixel under this
        // look and feel.
        KrelLookAndFeel lookAndFeel;
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider.setLookAndFeel (&lookAndFeel);
        slider.setBounds (0, 0, 80, 80);
        slider.setValue (0.7);

        const auto image = pictureOf (slider);
        int painted = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                painted += image.getPixelAt (x, y).getAlpha() != 0 ? 1 : 0;

        EXPECT_EQ (painted, 0);
        slider.setLookAndFeel (nullptr);
    }

    struct ColourIdCase
    {
        int id;
        juce::Colour expected;
    };

    class LookAndFeelColours : public ::testing::TestWithParam<ColourIdCase> {};

    TEST_P (LookAndFeelColours, StockWidgetsUseThePalette)
    {
        // Prints the colour id in hex on failure so the case can be found.
        KrelLookAndFeel lookAndFeel;
        EXPECT_EQ (lookAndFeel.findColour (GetParam().id), GetParam().expected)
            << juce::String::toHexString (GetParam().id);
    }

    INSTANTIATE_TEST_SUITE_P (Ids, LookAndFeelColours, ::testing::Values (
        ColourIdCase { juce::TextButton::textColourOffId, Palette::dimText },
        ColourIdCase { juce::PopupMenu::backgroundColourId, Palette::raisedPanel },
        ColourIdCase { juce::PopupMenu::textColourId, Palette::lightText },
        ColourIdCase { juce::PopupMenu::highlightedBackgroundColourId, Palette::blueAccent },
        ColourIdCase { juce::PopupMenu::highlightedTextColourId, Palette::background },
        ColourIdCase { juce::PopupMenu::headerTextColourId, Palette::dimText },
        ColourIdCase { juce::TextEditor::backgroundColourId, Palette::raisedPanel },
        ColourIdCase { juce::TextEditor::textColourId, Palette::lightText },
        ColourIdCase { juce::TextEditor::outlineColourId, Palette::raisedPanel },
        ColourIdCase { juce::TextEditor::focusedOutlineColourId, Palette::blueAccent },
        ColourIdCase { juce::CaretComponent::caretColourId, Palette::lightText },
        ColourIdCase { juce::AlertWindow::backgroundColourId, Palette::panel },
        ColourIdCase { juce::AlertWindow::textColourId, Palette::lightText },
        ColourIdCase { juce::AlertWindow::outlineColourId, Palette::raisedPanel }));

    // The popup font is bold at 13, whereas plainFont at the same height is not bold.
    TEST (PopupMenuFont, IsBoldThirteen)
    {
        KrelLookAndFeel lookAndFeel;
        const auto font = lookAndFeel.getPopupMenuFont();
        EXPECT_FLOAT_EQ (font.getHeight(), 13.0f);
        EXPECT_TRUE (font.isBold());
        EXPECT_FALSE (plainFont (13.0f).isBold());
    }

    //==============================================================================
    TEST (Emblem, EmbeddedArtworkDrawsGoldWithADarkDetail)
    {
        // A null result means the embedded artwork could not be turned into a drawable.
        auto emblem = loadEmblem();
        ASSERT_NE (emblem, nullptr);

        juce::Image image (juce::Image::ARGB, 128, 128, true);
        {
            juce::Graphics g (image);
            // The image is drawn at the artwork's own 128 by 128 viewBox, so the sampled
            // coordinates map one to one onto the SVG.
            emblem->drawWithin (g, { 0.0f, 0.0f, 128.0f, 128.0f }, juce::RectanglePlacement::centred, 1.0f);
        }
        saveArtefact (image, "emblem.png");

        const juce::Colour gold (0xFFD7B579u);
        EXPECT_TRUE (pixelNear (image, 64, 110, gold, 0));            // the hexagon below the wave
        EXPECT_TRUE (pixelNear (image, 64, 60, Palette::background, 0));   // the flattened crest
        EXPECT_EQ (image.getPixelAt (2, 2).getAlpha(), 0);              // outside the hexagon

    }

    TEST (Emblem, ArtworkKeepsTheSquareViewBoxAndTheTwoColours)
    {
        // Decodes the embedded SVG bytes as UTF-8 and parses them as XML. A parse failure stops
        // the test.
        const auto svg = juce::String::fromUTF8 (KrelBinaryData::emblema_pequeno_svg,
                                                 KrelBinaryData::emblema_pequeno_svgSize);
        const auto document = juce::XmlDocument::parse (svg);
        ASSERT_NE (document, nullptr);
        EXPECT_EQ (document->getStringAttribute ("viewBox"), "0 0 128 128");

        juce::StringArray colours;
        // Only direct children of the root are inspected. Their fill and stroke values are
        // lowercased and deduplicated, and "none" is skipped, so exactly these two colours must be
        // used.
        for (auto* shape : document->getChildIterator())
            for (const auto* attribute : { "fill", "stroke" })
                if (shape->hasAttribute (attribute) && shape->getStringAttribute (attribute) != "none")
                    colours.addIfNotAlreadyThere (shape->getStringAttribute (attribute).toLowerCase());

        colours.sort (false);
        EXPECT_EQ (colours.joinIntoString (" "), "#0b1316 #d7b579");
    }

    TEST (Emblem, TextThatIsNotSvgGivesNoDrawing)
    {
        // Both plain text and XML whose root is not SVG must give no drawable rather than an empty
        // one.
        EXPECT_EQ (loadEmblemFromSvg ("not an svg"), nullptr);
        EXPECT_EQ (loadEmblemFromSvg ("<html><body/></html>"), nullptr);
    }
}
} // namespace krel
