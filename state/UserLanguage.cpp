/*
 * Picks the interface language from LC_ALL, then LC_MESSAGES, then LANG, cuts the locale down to
 * its language part, and maps an unset, C or POSIX locale to English.
 */
#include "UserLanguage.h"

#include <cstdlib>

namespace krel
{
using namespace juce;

namespace UserLanguage
{
String fromLocaleVariables (const String& lcAll, const String& lcMessages, const String& lang)
{
    String locale;
    for (const auto* candidate : { &lcAll, &lcMessages, &lang })
    {
        if (candidate->isNotEmpty())
        {
            locale = *candidate;
            break;
        }
    }

    // For "pt_BR.UTF-8@euro" the first separator is '_' at index 2, giving "pt"; with no separator
    // the whole locale is kept.
    const auto end = locale.indexOfAnyOf ("_.@");
    const auto language = end >= 0 ? locale.substring (0, end) : locale;

    if (language.isEmpty() || language == "C" || language == "POSIX")
        return "en";

    return language;
}

String fromEnvironment()
{
    const auto variable = [] (const char* name)
    {
        const auto* value = std::getenv (name);
        return value != nullptr ? String::fromUTF8 (value) : String();
    };
    return fromLocaleVariables (variable ("LC_ALL"), variable ("LC_MESSAGES"), variable ("LANG"));
}

bool isSpanish (const String& languageName)
{
    return languageName.startsWithIgnoreCase ("es");
}
}
} // namespace krel
