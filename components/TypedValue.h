#pragma once

#include <juce_core/juce_core.h>

namespace krel
{
// Turns what a user typed into a number: a comma counts as a decimal point, the true minus sign as a
// hyphen, and units, blanks and plus signs vanish ("−3,5 dB" reads -3.5). Text without digits reads 0.
double parseTypedValue (const juce::String& text);
} // namespace krel
