/*
 * Joins the Spanish and English parts of a tooltip around the separator the tooltip window splits
 * on.
 */
#include "Texts.h"

namespace krel
{
juce::String bilingual (const juce::String& spanish, const juce::String& english)
{
    return spanish + juce::String::charToString (tooltipSeparator) + english;
}

juce::String bilingual (const BilingualText& text)
{
    return bilingual (utf8 (text.spanish), utf8 (text.english));
}
} // namespace krel
