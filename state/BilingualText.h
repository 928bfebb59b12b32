#pragma once

#include <juce_core/juce_core.h>

namespace krel
{
// A constant text in Spanish and in English, as UTF-8 literals: the editor's captions and tips and
// the factory presets' names. Either may be null, which reads as empty.
struct BilingualText
{
    const char* spanish;
    const char* english;

    juce::String in (bool inEnglish) const;
    juce::String current() const;            // in the interface language in force now
};

// A UTF-8 literal as a String (the framework rejects non-ASCII in plain char literals).
juce::String utf8 (const char* text);
} // namespace krel
