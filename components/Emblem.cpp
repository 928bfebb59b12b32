/*
 * Parses SVG text into XML and builds a drawable from it. If the XML does not parse, an empty
 * pointer is returned instead of a drawable.
 */
#include "Emblem.h"

#include <KrelBinaryData.h>

namespace krel
{
std::unique_ptr<juce::Drawable> loadEmblemFromSvg (const juce::String& svgText)
{
    const auto document = juce::XmlDocument::parse (svgText);

    if (document == nullptr)
        return {};

    return juce::Drawable::createFromSVG (*document);
}

std::unique_ptr<juce::Drawable> loadEmblem()
{
    // The embedded bytes are read as UTF-8, using their stored size rather than a terminator.
    return loadEmblemFromSvg (juce::String::fromUTF8 (KrelBinaryData::emblema_pequeno_svg,
                                                      KrelBinaryData::emblema_pequeno_svgSize));
}
} // namespace krel
