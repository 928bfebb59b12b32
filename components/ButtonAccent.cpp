/*
 * Stores a button's accent colour as its hex string in the component's property set and reads it
 * back, using the light text colour when none was set.
 */
#include "ButtonAccent.h"

#include "Palette.h"

namespace krel
{
namespace ButtonAccent
{
    void set (juce::Component& button, juce::Colour accent)
    {
        button.getProperties().set (propertyName, accent.toString());
    }

    juce::Colour get (const juce::Component& button)
    {
        const auto* stored = button.getProperties().getVarPointer (propertyName);
        // A missing property falls back to lightText's own string, so both cases go through
        // Colour::fromString.
        const auto text = stored != nullptr ? stored->toString() : Palette::lightText.toString();
        return juce::Colour::fromString (text);
    }
}
} // namespace krel
