#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace krel
{
// XML that comes from outside the program (host state, preset files) is checked before the
// framework's parser sees it: that parser recurses once per nesting level without a limit, and
// it follows a DOCTYPE to load external entities from other files.
namespace UntrustedXml
{
    // Larger state data or preset files are refused outright.
    inline constexpr std::size_t maxBytes = 1024 * 1024;

    // The state tree has two levels; this leaves room for unknown children of later versions.
    inline constexpr int maxDepth = 8;

    // Decodes UTF-8 bytes into valid text, reading no byte beyond numBytes; every malformed
    // sequence becomes U+FFFD (the framework keeps malformed bytes, and its parser then reads past
    // the end of the text). Empty when numBytes > maxBytes.
    juce::String decodeUtf8 (const void* data, std::size_t numBytes);

    // As decodeUtf8, but like a text file: a UTF-8 byte-order mark is skipped and text with a
    // UTF-16 byte-order mark is decoded as UTF-16.
    juce::String decodeFileText (const void* data, std::size_t numBytes);

    // True when the parser can take the text safely: an optional prolog of XML declaration,
    // processing instructions and comments, then one root element nested at most maxDepth deep,
    // with quoted attribute values, well-formed character references, no DOCTYPE or other markup
    // declaration, and no processing instruction inside it (the parser never finishes on one
    // followed by text). Anything after the root element is not examined: the parser never reads
    // it.
    bool hasSafeStructure (const juce::String& text);

    // The root element of the text, or nullptr when the structure is unsafe or the text is not
    // well-formed.
    std::unique_ptr<juce::XmlElement> parse (const juce::String& text);
}
} // namespace krel
