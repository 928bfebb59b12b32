#include "UntrustedXml.h"

#include <vector>

namespace krel
{
using namespace juce;

namespace UntrustedXml
{
namespace
{
    // The same characters the framework's parser takes for element and attribute names, so both
    // split a tag at the same places.
    bool isNameChar (juce_wchar c) noexcept
    {
        return CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
    }

    // Walks the text the way the parser will, without recursion, counting open elements. Every
    // '<' the parser could take as the start of an element is either counted here or makes the
    // text fail, so the parser's recursion never goes deeper than the depth checked here.
    class StructureScanner
    {
    public:
        explicit StructureScanner (String::CharPointerType text) : p (text) {}

        bool scan()
        {
            if (! skipProlog())
                return false;

            bool rootIsEmpty = false;
            if (! isStartTag() || ! readStartTag (rootIsEmpty))
                return false;

            if (rootIsEmpty)
                return true;

            return readContent();
        }

    private:
        String::CharPointerType p;

        bool startsWith (const char* ascii) const noexcept
        {
            auto q = p;
            for (; *ascii != 0; ++ascii, ++q)
                if (*q != (juce_wchar) (unsigned char) *ascii)
                    return false;
            return true;
        }

        // At an opener: moves past it and then past the next occurrence of the terminator (the
        // parser looks for the terminator only after the opener, so "<?>" does not close itself).
        // False when there is none.
        bool skipSection (const char* opener, const char* terminator)
        {
            p += (int) std::strlen (opener);
            const auto index = p.indexOf (CharPointer_ASCII (terminator));
            if (index < 0)
                return false;
            p += index + (int) std::strlen (terminator);
            return true;
        }

        bool isStartTag() const noexcept    { return *p == '<' && isNameChar (p[1]); }

        void skipName()
        {
            while (isNameChar (*p))
                ++p;
        }

        bool skipProlog()
        {
            for (;;)
            {
                p.incrementToEndOfWhitespace();

                if (startsWith ("<!--"))
                {
                    if (! skipSection ("<!--", "-->"))
                        return false;
                }
                else if (startsWith ("<?"))
                {
                    if (! skipSection ("<?", "?>"))
                        return false;
                }
                else
                {
                    return true;
                }
            }
        }

        // At '<' followed by a name; leaves p after the tag's '>'.
        bool readStartTag (bool& isEmpty)
        {
            ++p;
            skipName();

            for (;;)
            {
                p.incrementToEndOfWhitespace();
                const auto c = *p;

                if (c == '/' && p[1] == '>')
                {
                    p += 2;
                    isEmpty = true;
                    return true;
                }

                if (c == '>')
                {
                    ++p;
                    isEmpty = false;
                    return true;
                }

                if (! isNameChar (c) || ! readAttribute())
                    return false;
            }
        }

        // name = "value" or name = 'value'
        bool readAttribute()
        {
            skipName();
            p.incrementToEndOfWhitespace();

            if (*p != '=')
                return false;

            ++p;
            p.incrementToEndOfWhitespace();

            const auto quote = *p;
            if (quote != '"' && quote != '\'')
                return false;

            ++p;

            for (;;)
            {
                const auto c = *p;

                if (c == 0)
                    return false;

                if (c == quote)
                {
                    ++p;
                    return true;
                }

                if (c == '&')
                {
                    if (! readReference())
                        return false;
                }
                else
                {
                    ++p;
                }
            }
        }

        // At '&': a named reference (&name;) or a numeric one (&#123; or &#x1F;) naming a
        // character that XML allows. The parser consumes exactly these characters for them.
        bool readReference()
        {
            ++p;

            if (*p != '#')
            {
                if (! isNameChar (*p))
                    return false;

                skipName();
                return readSemicolon();
            }

            ++p;
            const bool hex = (*p == 'x' || *p == 'X');
            if (hex)
                ++p;

            const int maxDigits = hex ? 8 : 12;
            int64 code = 0;
            int digits = 0;

            for (;; ++p, ++digits)
            {
                const int digit = hex ? CharacterFunctions::getHexDigitValue (*p)
                                      : (CharacterFunctions::isDigit (*p) ? (int) (*p - '0') : -1);
                if (digit < 0)
                    break;

                if (digits == maxDigits)
                    return false;

                code = code * (hex ? 16 : 10) + digit;
            }

            if (digits == 0 || code == 0 || code > 0x10ffff)
                return false;

            return readSemicolon();
        }

        bool readSemicolon()
        {
            if (*p != ';')
                return false;
            ++p;
            return true;
        }

        // After the root's start tag: everything up to the root's end tag.
        bool readContent()
        {
            int depth = 1;

            while (depth > 0)
            {
                const auto c = *p;

                if (c == 0)
                    return false;               // an element is never closed

                if (c == '&')
                {
                    if (! readReference())
                        return false;
                    continue;
                }

                if (c != '<')
                {
                    ++p;
                    continue;
                }

                if (startsWith ("<!--"))
                {
                    if (! skipSection ("<!--", "-->"))
                        return false;
                }
                else if (startsWith ("<![CDATA["))
                {
                    if (! skipSection ("<![CDATA[", "]]>"))
                        return false;
                }
                else if (startsWith ("</"))
                {
                    if (! skipSection ("</", ">"))
                        return false;
                    --depth;
                }
                else if (isStartTag())
                {
                    if (depth + 1 > maxDepth)
                        return false;

                    bool isEmpty = false;
                    if (! readStartTag (isEmpty))
                        return false;

                    if (! isEmpty)
                        ++depth;
                }
                else
                {
                    // DOCTYPE, other declarations, stray '<', and processing instructions: the
                    // parser loops forever on an instruction followed by text inside an element.
                    return false;
                }
            }

            return true;
        }
    };

    // The framework keeps malformed UTF-8 in a String byte for byte and then steps through it by
    // trusting lead bytes, which walks past the end of the text (in its XML parser too), and its
    // own decoder reads past the end of a buffer that ends inside a multi-byte sequence. So the
    // bytes are decoded strictly here and the text built again as valid UTF-8: every byte that
    // does not start a well-formed, shortest-form sequence of a Unicode scalar value becomes
    // U+FFFD. The text ends at the first zero byte, as the framework's does.
    String validUtf8 (const uint8* bytes, std::size_t numBytes)
    {
        static constexpr uint8 payloadMasks[] { 0x7f, 0x1f, 0x0f, 0x07 };
        static constexpr juce_wchar smallestValues[] { 0, 0x80, 0x800, 0x10000 };

        std::vector<juce_wchar> characters;
        characters.reserve (numBytes + 1);

        for (std::size_t i = 0; i < numBytes && bytes[i] != 0;)
        {
            const auto lead = bytes[i];
            const int extra = lead < 0x80 ? 0 : (lead & 0xe0) == 0xc0 ? 1 : (lead & 0xf0) == 0xe0 ? 2
                                                : (lead & 0xf8) == 0xf0 ? 3 : -1;

            bool valid = extra >= 0 && i + (std::size_t) extra < numBytes;
            juce_wchar c = valid ? (juce_wchar) (lead & payloadMasks[extra]) : 0;

            for (int k = 1; valid && k <= extra; ++k)
            {
                const auto next = bytes[i + (std::size_t) k];
                valid = (next & 0xc0) == 0x80;
                c = (c << 6) | (juce_wchar) (next & 0x3f);
            }

            valid = valid && c >= smallestValues[extra] && c <= 0x10ffff && ! (c >= 0xd800 && c <= 0xdfff);

            characters.push_back (valid ? c : (juce_wchar) 0xfffd);
            i += valid ? (std::size_t) extra + 1 : 1;
        }
        characters.push_back (0);

        return String (CharPointer_UTF32 (characters.data()));
    }
}

String decodeUtf8 (const void* data, std::size_t numBytes)
{
    if (data == nullptr || numBytes == 0 || numBytes > maxBytes)
        return {};

    return validUtf8 (static_cast<const uint8*> (data), numBytes);
}

String decodeFileText (const void* data, std::size_t numBytes)
{
    if (data == nullptr || numBytes == 0 || numBytes > maxBytes)
        return {};

    const auto* bytes = static_cast<const uint8*> (data);

    // UTF-16 with a byte-order mark: the framework decodes it into valid text itself.
    if (numBytes >= 2 && (CharPointer_UTF16::isByteOrderMarkBigEndian (bytes)
                           || CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
        return String::createStringFromData (bytes, (int) numBytes);

    if (numBytes >= 3 && CharPointer_UTF8::isByteOrderMark (bytes))
        return validUtf8 (bytes + 3, numBytes - 3);

    return validUtf8 (bytes, numBytes);
}

bool hasSafeStructure (const String& text)
{
    return StructureScanner (text.getCharPointer()).scan();
}

std::unique_ptr<XmlElement> parse (const String& text)
{
    if (! hasSafeStructure (text))
        return nullptr;

    return parseXML (text);
}
}
} // namespace krel
