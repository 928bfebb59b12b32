/*
 * Splits a bilingual tooltip at the separator and returns the part for the language in force when
 * the tip is asked for; a tip without the separator serves both.
 */
#include "LangTooltipWindow.h"

#include "Texts.h"
#include "state/Settings.h"

namespace krel
{
juce::String LangTooltipWindow::tipInLanguage (const juce::String& tip, bool english)
{
    const auto separator = tip.indexOfChar (tooltipSeparator);

    if (separator < 0)
        return tip;

    return english ? tip.substring (separator + 1) : tip.substring (0, separator);
}

juce::String LangTooltipWindow::getTipFor (juce::Component& component)
{
    return tipInLanguage (juce::TooltipWindow::getTipFor (component), isEnglish());
}
} // namespace krel
