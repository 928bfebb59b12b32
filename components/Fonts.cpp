/*
 * Plain names the default sans-serif face explicitly; bold is built from height and style only.
 */
#include "Fonts.h"

namespace krel
{
juce::Font plainFont (float height)
{
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), height, juce::Font::plain);
}

juce::Font boldFont (float height)
{
    return juce::Font (height, juce::Font::bold);
}
} // namespace krel
