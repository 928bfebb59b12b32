/*
 * Unwraps the saved state from the framework's binary wrapper and parses its XML text with the
 * untrusted-text checks.
 */
#include "StateBinary.h"

#include "UntrustedXml.h"

namespace krel
{
using namespace juce;

namespace StateBinary
{
namespace
{
    // The framework's AudioProcessor::copyXmlToBinary marker.
    constexpr uint32 magicNumber = 0x21324356;
    constexpr int headerSize = 8;
}

std::unique_ptr<XmlElement> readXml (const void* data, int sizeInBytes)
{
    // At least one byte must follow the 8-byte header.
    if (data == nullptr || sizeInBytes <= headerSize || (std::size_t) sizeInBytes > UntrustedXml::maxBytes)
        return nullptr;

    const auto* bytes = static_cast<const uint8*> (data);
    if (ByteOrder::littleEndianInt (bytes) != magicNumber)
        return nullptr;

    const auto storedLength = (int) ByteOrder::littleEndianInt (bytes + 4);
    if (storedLength <= 0)
        return nullptr;

    // The stored length never reaches past the data. For example, 100 bytes with a stored length
    // of 500 gives 92 bytes of text.
    const auto textLength = jmin (sizeInBytes - headerSize, storedLength);
    return UntrustedXml::parse (UntrustedXml::decodeUtf8 (bytes + headerSize, (std::size_t) textLength));
}
}
} // namespace krel
