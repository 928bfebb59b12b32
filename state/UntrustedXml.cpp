#include "UntrustedXml.h"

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

        // Moves past the next occurrence of the terminator; false when there is none.
        bool skipPast (const char* terminator)
        {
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
                    if (! skipPast ("-->"))
                        return false;
                }
                else if (startsWith ("<?"))
                {
                    if (! skipPast ("?>"))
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
                    if (! skipPast ("-->"))
                        return false;
                }
                else if (startsWith ("<![CDATA["))
                {
                    if (! skipPast ("]]>"))
                        return false;
                }
                else if (startsWith ("<?"))
                {
                    if (! skipPast ("?>"))
                        return false;
                }
                else if (startsWith ("</"))
                {
                    if (! skipPast (">"))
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
                    return false;               // DOCTYPE, other declarations, stray '<'
                }
            }

            return true;
        }
    };

    // A copy followed by zero bytes, so a decoder that reads on after a truncated multi-byte
    // sequence stops inside the copy.
    MemoryBlock terminatedCopy (const void* data, std::size_t numBytes)
    {
        MemoryBlock copy (numBytes + 4, true);
        if (numBytes > 0)
            copy.copyFrom (data, 0, numBytes);
        return copy;
    }
}

String decodeUtf8 (const void* data, std::size_t numBytes)
{
    if (data == nullptr || numBytes == 0 || numBytes > maxBytes)
        return {};

    const auto copy = terminatedCopy (data, numBytes);
    return String::fromUTF8 (static_cast<const char*> (copy.getData()), (int) numBytes);
}

String decodeFileText (const void* data, std::size_t numBytes)
{
    if (data == nullptr || numBytes == 0 || numBytes > maxBytes)
        return {};

    const auto copy = terminatedCopy (data, numBytes);
    return String::createStringFromData (copy.getData(), (int) numBytes);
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
