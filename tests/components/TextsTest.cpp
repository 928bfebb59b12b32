/*
 * Checks the bilingual text scheme. bilingual() joins a Spanish and an English text around
 * tooltipSeparator, and LangTooltipWindow::tipInLanguage splits such a tip at its first separator
 * and keeps the side for the language in force. A round trip through both must give back each
 * language's text. Every entry of the Texts table is also walked to require non-empty, valid UTF-8
 * literals that never contain the separator, and chosen literals must decode to given code points.
 */
#include "ComponentTestSupport.h"

#include "editor/LangTooltipWindow.h"
#include "editor/Texts.h"

namespace krel
{
namespace
{
    // The separator is held as a one-character String so the cases can be built by concatenation.
    const juce::String separator = juce::String::charToString (tooltipSeparator);

    struct TipCase
    {
        const char* name;
        juce::String tip;
        bool english;
        juce::String expected;
    };

    class TooltipLanguage : public ::testing::TestWithParam<TipCase> {};

    TEST_P (TooltipLanguage, PicksThePartOfTheLanguageInForce)
    {
        const auto& c = GetParam();
        EXPECT_EQ (LangTooltipWindow::tipInLanguage (c.tip, c.english), c.expected) << c.name;
    }

    // Traced rules: only the first separator splits, so "a|b|c" in English gives "b|c". An empty
    // English side yields an empty tip rather than falling back to Spanish. A tip with no
    // separator is shown whole in both languages.
    INSTANTIATE_TEST_SUITE_P (Tips, TooltipLanguage, ::testing::Values (
        TipCase { "spanish part", "Deshacer" + separator + "Undo", false, "Deshacer" },
        TipCase { "english part", "Deshacer" + separator + "Undo", true, "Undo" },
        TipCase { "empty english shows nothing", "Solo" + separator, true, "" },
        TipCase { "empty english leaves spanish", "Solo" + separator, false, "Solo" },
        TipCase { "no separator, english", "Krel", true, "Krel" },
        TipCase { "no separator, spanish", "Krel", false, "Krel" },
        TipCase { "split at the first separator", "a" + separator + "b" + separator + "c", true,
                  "b" + separator + "c" },
        TipCase { "multi-line parts", "uno\ndos" + separator + "one\ntwo", true, "one\ntwo" }));

    TEST (Bilingual, JoinsSpanishSeparatorEnglish)
    {
        EXPECT_EQ (bilingual ("Hola", "Hello"), "Hola" + separator + "Hello");
        EXPECT_EQ (bilingual ("", "Hello"), separator + "Hello");
        EXPECT_EQ (bilingual ("Hola", ""), "Hola" + separator);
        // The BilingualText overload must give exactly the same string as joining its two sides by
        // hand.
        EXPECT_EQ (bilingual (Texts::undoTip), bilingual (Texts::undoTip.in (false), Texts::undoTip.in (true)));
    }

    TEST (Bilingual, RoundTripsThroughTheTooltipWindow)
    {
        const auto tip = bilingual (Texts::waveTip);
        EXPECT_EQ (LangTooltipWindow::tipInLanguage (tip, false), Texts::waveTip.in (false));
        EXPECT_EQ (LangTooltipWindow::tipInLanguage (tip, true), Texts::waveTip.in (true));
    }

    // Every text of the table, so a bad escape or a stray separator cannot hide in one of them.
    std::vector<BilingualText> allTexts()
    {
        using namespace Texts;
        // The list is written out by hand, so a text added to Texts is only checked once it is
        // added here as well.
        std::vector<BilingualText> texts {
            title, subtitle, qualityCaption, modeCaption, overCeiling, latencySuffix, presetsButton,
            aButton, bButton, undoButton, redoButton, languageButton, tipsButton,
            ceilingName, softnessName, gainName, ceilingSuffix, softnessSuffix, gainSuffix,
            deltaButton, inMeter, outMeter, noSignal, curveTitle, curveGainSuffix, waveTitle,
            wavePeakPrefix, waveCutCaption, waveMaxCaption, waveNowCaption, waveLevelSuffix, waveCutSuffix,
            waveSecondsSuffix, freezeButton,
            presetsTip, aTip, bTip, undoTip, redoTip, qualityTip, languageTip, tipsTip,
            ceilingTip, softnessTip, gainTip, knobHelpLine, deltaTip, inMeterTip, outMeterTip, curveTip,
            waveTip, timeWindowTip, freezeTip,
            renderMenu, renderSame, phaseMenu, phaseLinear, phaseMinimum, factoryHeader, initItem,
            myPresetsHeader, noPresetsYet, savePresetItem, openFolderItem, saveDialogTitle,
            proposedPresetName, presetFilePattern, aboutTitle, aboutNamePrefix, aboutMakerLine,
            aboutDescription, aboutClose };
        // The mode names, mode tips and factory preset names are arrays, and each is appended
        // whole.
        texts.insert (texts.end(), std::begin (modeNames), std::end (modeNames));
        texts.insert (texts.end(), std::begin (modeTips), std::end (modeTips));
        texts.insert (texts.end(), std::begin (factoryPresetNames), std::end (factoryPresetNames));
        return texts;
    }

    TEST (TextTable, EveryTextIsValidUtf8InBothLanguagesWithoutSeparator)
    {
        for (const auto& text : allTexts())
        {
            for (const auto* literal : { text.spanish, text.english })
            {
                ASSERT_NE (literal, nullptr);
                // Validity is checked on the raw bytes with an explicit length, before utf8()
                // turns the literal into a String.
                EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (literal, (int) std::strlen (literal))) << literal;
                EXPECT_GT (std::strlen (literal), 0u);
                // A separator inside a literal would make tipInLanguage split the tip at the wrong
                // place.
                EXPECT_FALSE (utf8 (literal).containsChar (tooltipSeparator)) << literal;
            }
        }
    }

    struct CharacterCase
    {
        const char* name;
        juce::String text;
        juce::juce_wchar expected;
    };

    class TextTableCharacters : public ::testing::TestWithParam<CharacterCase> {};

    TEST_P (TextTableCharacters, NonAsciiLettersDecodeToTheirCodePoints)
    {
        EXPECT_TRUE (GetParam().text.containsChar (GetParam().expected)) << GetParam().name;
    }

    // Each case pairs a table text with a code point it must contain, so a literal stored in a
    // wrong encoding fails here.
    INSTANTIATE_TEST_SUITE_P (Codes, TextTableCharacters, ::testing::Values (
        CharacterCase { "HIBRIDO", Texts::modeNames[3].in (false), 0x00CD },
        CharacterCase { "minus infinity minus", Texts::noSignal.in (true), 0x2212 },
        CharacterCase { "minus infinity", Texts::noSignal.in (true), 0x221E },
        CharacterCase { "undo arrow", Texts::undoButton.in (true), 0x21B6 },
        CharacterCase { "redo arrow", Texts::redoButton.in (true), 0x21B7 },
        CharacterCase { "middle dot", Texts::knobHelpLine.in (true), 0x00B7 },
        CharacterCase { "MAX accent", Texts::waveMaxCaption.in (false), 0x00C1 },
        CharacterCase { "wave tip minus", Texts::waveTip.in (true), 0x2212 },
        CharacterCase { "fabrica", Texts::factoryHeader.in (false), 0x00E1 }));

    TEST (TextTable, KnobHelpLineStartsWithItsLineBreak)
    {
        // Both languages must begin with the line break, not only one of them.
        EXPECT_TRUE (Texts::knobHelpLine.in (false).startsWith ("\n"));
        EXPECT_TRUE (Texts::knobHelpLine.in (true).startsWith ("\n"));
    }
}
} // namespace krel
