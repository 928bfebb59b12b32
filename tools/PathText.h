#pragma once

#include <juce_core/juce_core.h>

namespace krel
{
// A file name is bytes, not always UTF-8. The reports show each byte that is not part of valid UTF-8
// as \xNN (lower-case hex), and the JSON adds the exact bytes of such a path in hex beside it.
class PathText
{
public:
    static bool isValidUtf8 (const juce::String& text);

    // The text with every byte outside valid UTF-8 written as \xNN; valid text unchanged.
    static juce::String printable (const juce::String& text);

    // Every byte as two lower-case hex digits.
    static juce::String hexBytes (const juce::String& text);

    // Sets `key` to the path (printable), and `key`_bytes to its bytes in hex when it is not valid UTF-8.
    static void addPath (juce::DynamicObject& object, const juce::String& key, const juce::String& path);
};
} // namespace krel
