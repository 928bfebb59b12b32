#pragma once

#include <juce_core/juce_core.h>

#include <system_error>

namespace krel
{
// The system's words for an error number, as the rest of a message: "no space left on device".
inline juce::String systemErrorText (int errorNumber)
{
    const auto text = juce::String (std::generic_category().message (errorNumber));
    return text.substring (0, 1).toLowerCase() + text.substring (1);
}
} // namespace krel
