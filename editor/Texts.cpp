#include "Texts.h"

#include "state/Settings.h"

juce::String utf8 (const char* text)
{
    return text != nullptr ? juce::String (juce::CharPointer_UTF8 (text)) : juce::String();
}

juce::String BilingualText::in (bool inEnglish) const
{
    return utf8 (inEnglish ? english : spanish);
}

juce::String BilingualText::current() const
{
    return in (isEnglish());
}

juce::String bilingual (const juce::String& spanish, const juce::String& english)
{
    return spanish + juce::String::charToString (tooltipSeparator) + english;
}

juce::String bilingual (const BilingualText& text)
{
    return bilingual (utf8 (text.spanish), utf8 (text.english));
}
