#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace krel
{
// A button's "accent": the colour it is filled with while toggled on. Kept as a component property
// (lowercase hexadecimal ARGB, as Colour::toString writes it) so any button can carry one without
// a subclass; buttons without it use lightText.
namespace ButtonAccent
{
    inline const juce::Identifier propertyName { "accent" };

    void set (juce::Component& button, juce::Colour accent);
    juce::Colour get (const juce::Component& button);
}
} // namespace krel
