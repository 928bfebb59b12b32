/*
 * Checks and reports path text byte by byte against UTF-8's encoding rules. validSequenceLength is
 * the one decoder. isValidUtf8 walks the text with it and stops at the first rejected byte.
 * printable copies each accepted sequence, writes each rejected byte as \x and two hex digits, and
 * resumes one byte later. addPath stores the printable form and, only for invalid text, the raw
 * bytes in hex under key_bytes. Every walk is bounded by strlen of the raw UTF-8, so each one
 * stops at the first zero byte.
 */
#include "PathText.h"

#include <cstring>

namespace krel
{
using namespace juce;

namespace
{
    // The length of the valid UTF-8 sequence at `s` (at most `left` bytes), or 0 when there is none:
    // overlong forms, surrogates and code points past U+10FFFF are not valid.
    size_t validSequenceLength (const unsigned char* s, size_t left)
    {
        const auto c = s[0];
        // The lead byte's high bits give the length: 110xxxxx means 2, 1110xxxx means 3, 11110xxx
        // means 4. A continuation byte (10xxxxxx) or anything from 0xf8 up cannot start a
        // sequence.
        if (c < 0x80)
            return 1;
        size_t length = 0;
        uint32 codePoint = 0, lowest = 0;
        if ((c & 0xe0) == 0xc0)      { length = 2; codePoint = c & 0x1fu; lowest = 0x80; }
        else if ((c & 0xf0) == 0xe0) { length = 3; codePoint = c & 0x0fu; lowest = 0x800; }
        else if ((c & 0xf8) == 0xf0) { length = 4; codePoint = c & 0x07u; lowest = 0x10000; }
        else
            return 0;
        // A sequence cut short by the end of the text is rejected instead of reading past it.
        if (length > left)
            return 0;
        for (size_t i = 1; i < length; ++i)
        {
            if ((s[i] & 0xc0) != 0x80)
                return 0;
            // Each continuation byte adds 6 bits. For C3 A9: 0x03 << 6 is 0xC0, OR 0x29 gives
            // 0xE9, which is at least 0x80, so the length is 2. The overlong C0 80 decodes to 0,
            // falls below 0x80 and is rejected.
            codePoint = (codePoint << 6) | (s[i] & 0x3fu);
        }
        if (codePoint < lowest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return 0;
        return length;
    }

    String hexOf (unsigned char byte)
    {
        // Pads to two digits, so byte 5 becomes "05".
        return String::toHexString ((int) byte).paddedLeft ('0', 2);
    }
}

bool PathText::isValidUtf8 (const String& text)
{
    const auto* s = reinterpret_cast<const unsigned char*> (text.toRawUTF8());
    const auto size = std::strlen (text.toRawUTF8());
    for (size_t i = 0; i < size;)
    {
        const auto length = validSequenceLength (s + i, size - i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

String PathText::printable (const String& text)
{
    // Valid text is returned unchanged, so the byte-by-byte copy runs only when some byte is
    // rejected.
    if (isValidUtf8 (text))
        return text;

    const auto* s = reinterpret_cast<const unsigned char*> (text.toRawUTF8());
    const auto size = std::strlen (text.toRawUTF8());
    MemoryOutputStream out;
    for (size_t i = 0; i < size;)
    {
        // Only the rejected byte is escaped. A bad lead byte followed by a plain ASCII character
        // still keeps that character.
        if (const auto length = validSequenceLength (s + i, size - i); length > 0)
        {
            out.write (s + i, length);
            i += length;
        }
        else
            out << "\\x" << hexOf (s[i++]);
    }
    return out.toUTF8();
}

String PathText::hexBytes (const String& text)
{
    const auto* s = reinterpret_cast<const unsigned char*> (text.toRawUTF8());
    const auto size = std::strlen (text.toRawUTF8());
    String hex;
    for (size_t i = 0; i < size; ++i)
        hex << hexOf (s[i]);
    return hex;
}

void PathText::addPath (DynamicObject& object, const String& key, const String& path)
{
    object.setProperty (Identifier (key), printable (path));
    // The byte form is added only when the printable text differs from the raw bytes, which is
    // when escaping took place.
    if (! isValidUtf8 (path))
        object.setProperty (Identifier (key + "_bytes"), hexBytes (path));
}
} // namespace krel
