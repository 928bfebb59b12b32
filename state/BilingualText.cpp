/*
 * Turns the UTF-8 literals into Strings, in the language asked for or the one in force; null gives
 * an empty String.
 */
#include "BilingualText.h"

#include "Settings.h"

namespace krel
{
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
} // namespace krel
