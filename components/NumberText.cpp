#include "NumberText.h"

#include <cmath>

namespace krel
{
juce::String minusSign()
{
    return juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92"));
}

juce::String minusInfinityText()
{
    return juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92\xe2\x88\x9e"));
}

juce::String signedNumberText (double value, int decimals, bool showPlus)
{
    decimals = juce::jmax (0, decimals);

    // A value that would print as zero is zero, so it carries no sign.
    if (std::abs (value) < 0.5 * std::pow (10.0, -decimals))
        value = 0.0;

    const auto magnitude = std::abs (value);

    // String (double, 0) prints the shortest form ("49.6"), not a whole number, so round first.
    const auto digits = decimals == 0 ? juce::String ((juce::int64) std::llround (magnitude))
                                      : juce::String (magnitude, decimals);

    if (value < 0.0)
        return minusSign() + digits;

    if (showPlus && value > 0.0)
        return "+" + digits;

    return digits;
}
} // namespace krel
