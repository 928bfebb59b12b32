/*
 * Keeps only digits, points and hyphens after turning commas into points, then reads the result
 * with getDoubleValue.
 */
#include "TypedValue.h"

namespace krel
{
double parseTypedValue (const juce::String& text)
{
    const auto cleaned = text.trim()
                             .replace (",", ".")
                             .replace (juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")), "-")
                             .retainCharacters ("0123456789.-");
    return cleaned.getDoubleValue();
}
} // namespace krel
