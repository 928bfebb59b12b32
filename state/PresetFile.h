#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace krel
{
// Reads a preset file as text and parses it without ever following a reference to another file;
// writes one whole or not at all.
namespace PresetFile
{
    // The root element, or nullptr when the file cannot be read, is larger than
    // UntrustedXml::maxBytes, or is not safe, well-formed XML.
    std::unique_ptr<juce::XmlElement> readXml (const juce::File& file);

    // Writes text as UTF-8 to a temporary file that then replaces the target, so an existing file
    // is replaced whole or not at all. False when anything failed.
    bool writeText (const juce::File& target, const juce::String& text);
}
} // namespace krel
