#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace krel
{
// Reads a preset file as text and parses it without ever following a reference to another file.
namespace PresetFile
{
    // The root element, or nullptr when the file cannot be read, is larger than
    // UntrustedXml::maxBytes, or is not safe, well-formed XML.
    std::unique_ptr<juce::XmlElement> readXml (const juce::File& file);
}
} // namespace krel
