#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace krel
{
// The framework's XML-in-binary wrapper of the saved state: magic number, little-endian length,
// UTF-8 XML text, a zero byte.
namespace StateBinary
{
    // Unwraps and parses like the framework (more than 8 bytes, the magic number, a stored length
    // above 0, the shorter of the stored length and the bytes present), but refuses data over
    // UntrustedXml::maxBytes and text whose structure is unsafe to parse. nullptr on any defect.
    std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes);
}
} // namespace krel
