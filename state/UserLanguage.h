#pragma once

#include <juce_core/juce_core.h>

namespace krel
{
// The user's interface language as the locale environment names it. The framework's
// SystemStats::getUserLanguage() is not used: on Linux it changes the C locale of the whole host
// process, after which number parsing in the host follows that locale.
namespace UserLanguage
{
    // The language part of the first non-empty of LC_ALL, LC_MESSAGES and LANG: the text before
    // '_', '.' or '@'; "en" when all are empty or the locale is "C" or "POSIX".
    juce::String fromLocaleVariables (const juce::String& lcAll,
                                      const juce::String& lcMessages,
                                      const juce::String& lang);

    // The same, read from this process's environment.
    juce::String fromEnvironment();

    // Spanish when the language name begins with "es", ignoring case.
    bool isSpanish (const juce::String& languageName);
}
} // namespace krel
