#pragma once

#include <juce_core/juce_core.h>

namespace krel
{
// The text of every numeric readout: fixed decimals, a true minus sign (U+2212) for negative values,
// "+" for positive ones only when asked, and never a signed zero.
juce::String signedNumberText (double value, int decimals, bool showPlus);

// U+2212, the minus sign the interface shows instead of the ASCII hyphen.
juce::String minusSign();

// "−∞": the readout when nothing was measured.
juce::String minusInfinityText();
} // namespace krel
