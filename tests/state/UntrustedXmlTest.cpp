/*
 * Tests UntrustedXml, which checks and decodes XML text before the framework's parser sees it.
 * hasSafeStructure is probed with a table of accepted and refused documents. parse must return
 * null for refused text, including nesting deep enough to overflow the parser's stack and an
 * instruction followed by text. decodeUtf8 and decodeFileText must turn any byte sequence into
 * valid text without reading past the buffer.
 */
#include "state/UntrustedXml.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace krel
{
using namespace juce;

namespace
{
    // Builds depth nested e elements, each opening tag carrying the given attributes;
    // nestedElements (2) is "<e><e></e></e>".
    String nestedElements (int depth, const String& attributes = {})
    {
        return String::repeatedString ("<e" + attributes + ">", depth) + String::repeatedString ("</e>", depth);
    }
}

TEST (UntrustedXml, StructureCheck)
{
    struct Case { const char* name; String text; bool safe; };
    // Eight nesting levels are accepted and nine are refused. Markup inside quotes, CDATA or
    // comments does not count as a level, and nothing after the root element is checked. Also
    // refused: a DOCTYPE in any case, declarations or instructions inside the root, unquoted or
    // unterminated attributes, and a stray '<'. So are references that are empty, have no digits,
    // are too long, or stand for character 0 or a code above 0x10FFFF.
    const Case cases[] {
        { "empty root", "<KREL/>", true },
        { "declaration, comment, instruction", "<?xml version=\"1.0\"?>\n<!-- c --><?pi x?><KREL a='1' b = \"2\"/>", true },
        { "state tree", "<KREL presetName=\"x\"><PARAM id=\"techo\" value=\"-1\"/><PARAM id=\"modo\" value=\"0\"/></KREL>", true },
        { "references", "<KREL a=\"&amp;&lt;&#65;&#x41;&quot;\">&gt; text &#x10FFFF;</KREL>", true },
        { "CDATA and comments in content", "<KREL><![CDATA[<a><a><a>]]><!-- <a><a> --></KREL>", true },
        { "markup inside an attribute value", "<KREL a=\"<e><e><e><e><e><e><e><e><e>\"/>", true },
        { "eight levels", nestedElements (8), true },
        { "anything after the root", "<KREL/>" + nestedElements (100) + "<!DOCTYPE x>", true },

        { "no root", "<?xml version=\"1.0\"?>", false },
        { "nine levels", nestedElements (9), false },
        { "nine levels with quoted closings", nestedElements (9, " x=\"/>\" y='</e>'"), false },
        { "DOCTYPE", "<!DOCTYPE KREL><KREL/>", false },
        { "DOCTYPE with entities", "<?xml version=\"1.0\"?><!DOCTYPE KREL [<!ENTITY e \"<e><e>\">]><KREL>&e;</KREL>", false },
        { "lower-case doctype", "<!doctype KREL><KREL/>", false },
        { "declaration in content", "<KREL><!ENTITY e \"x\"></KREL>", false },
        { "unclosed root", "<KREL><PARAM/>", false },
        { "unterminated end tag", "<KREL></KREL", false },
        { "unterminated comment", "<KREL><!-- </KREL>", false },
        { "instruction in content", "<KREL><?pi x?>text</KREL>", false },
        { "instruction opener taken as its own end", "<?><KREL/>?>", false },
        { "comment opener taken as its own end", "<!--><KREL/>-->", false },
        { "unquoted attribute", "<KREL a=1/>", false },
        { "unterminated attribute", "<KREL a=\"1/>", false },
        { "quote hidden by a reference", "<KREL a=\"&x\"y;\"><e><e><e><e><e><e><e><e></KREL>", false },
        { "empty reference", "<KREL>&;</KREL>", false },
        { "reference without digits", "<KREL>&#;</KREL>", false },
        { "reference beyond Unicode", "<KREL>&#x110000;</KREL>", false },
        { "reference to character 0", "<KREL>&#0;</KREL>", false },
        { "reference too long", "<KREL>&#0000000000065;</KREL>", false },
        { "space after <", "< KREL/>", false },
        { "stray < in content", "<KREL>a < b</KREL>", false },
        { "comment inside a tag", "<KREL <!-- x --> a=\"1\"/>", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.safe, UntrustedXml::hasSafeStructure (c.text)) << c.name;
}

TEST (UntrustedXml, InstructionFollowedByTextIsRefusedBeforeTheParserHangs)
{
    // The framework's parser rolls back to before the instruction to read the text, skips the
    // instruction again, and so on for ever.
    EXPECT_EQ (nullptr, UntrustedXml::parse ("<KR>$/a><?>x>\"/</a>?>x"));
    // An instruction after the root's first child, followed by text, is refused in the same way.
    EXPECT_EQ (nullptr, UntrustedXml::parse ("<KREL><PARAM/><?x?>y</KREL>"));
}

TEST (UntrustedXml, DeepNestingIsRefusedWithoutParsing)
{
    // About 50,000 levels overflowed an 8 MB stack inside the framework's parser.
    const auto deep = String::repeatedString ("<KREL>", 200000);

    // The 200,000 unclosed levels are refused before any parsing. Nine levels are refused, while
    // eight still parse.
    EXPECT_EQ (nullptr, UntrustedXml::parse (deep));
    EXPECT_EQ (nullptr, UntrustedXml::parse (nestedElements (9)));
    ASSERT_NE (nullptr, UntrustedXml::parse (nestedElements (8)));
}

TEST (UntrustedXml, DecodingGivesValidTextAndStaysInsideTheBuffer)
{
    // Each invalid byte becomes one U+FFFD: an overlong two-byte slash gives two, an encoded
    // surrogate gives three, and a sequence cut off at the end gives one per byte left. Decoding
    // stops at a zero byte.
    const String replacement = String::charToString ((juce_wchar) 0xfffd);
    struct Case { const char* name; std::vector<uint8> bytes; String expected; };
    const Case cases[] {
        { "plain", { 'o', 'k' }, "ok" },
        { "two-byte character", { 'a', 0xc3, 0xa9 }, String (CharPointer_UTF8 ("a\xc3\xa9")) },
        { "four-byte character", { 0xf0, 0x9f, 0x8e, 0x9a }, String::charToString ((juce_wchar) 0x1f39a) },
        { "cut after the lead byte", { 'a', 'b', 0xe2 }, "ab" + replacement },
        { "cut inside a four-byte sequence", { '<', 0xf0, 0x9f }, "<" + replacement + replacement },
        { "lead bytes without continuation", { 0xc9, 0xc9, 'x' }, replacement + replacement + "x" },
        { "lone continuation byte", { 'a', 0x80, 'b' }, "a" + replacement + "b" },
        { "overlong slash", { 0xc0, 0xaf }, replacement + replacement },
        { "encoded surrogate", { 0xed, 0xa0, 0x80 }, replacement + replacement + replacement },
        { "beyond Unicode", { 0xf4, 0x90, 0x80, 0x80 }, replacement + replacement + replacement + replacement },
        { "five-byte form", { 0xf8, 0x88 }, replacement + replacement },
        { "ends at a zero byte", { 'a', 0, 'b' }, "a" },
    };

    for (const auto& c : cases)
    {
        // A buffer of exactly this size, so reading past it is caught by the address sanitizer.
        const auto heapCopy = std::make_unique<uint8[]> (c.bytes.size());
        std::copy (c.bytes.begin(), c.bytes.end(), heapCopy.get());

        const auto text = UntrustedXml::decodeUtf8 (heapCopy.get(), c.bytes.size());
        EXPECT_EQ (c.expected, text) << c.name;
        EXPECT_TRUE (CharPointer_UTF8::isValidString (text.toRawUTF8(), std::numeric_limits<int>::max())) << c.name;
        // For text without a byte order mark, decodeFileText gives the same result as decodeUtf8.
        EXPECT_EQ (c.expected, UntrustedXml::decodeFileText (heapCopy.get(), c.bytes.size())) << c.name;
    }

    const uint8 withByteOrderMark[] { 0xef, 0xbb, 0xbf, '<', 'K', '/', '>' };
    // decodeFileText drops a leading UTF-8 byte order mark.
    EXPECT_EQ (String ("<K/>"), UntrustedXml::decodeFileText (withByteOrderMark, sizeof (withByteOrderMark)));

    // One byte over maxBytes gives empty text rather than a shortened one.
    std::vector<char> tooLarge (UntrustedXml::maxBytes + 1, 'x');
    EXPECT_TRUE (UntrustedXml::decodeUtf8 (tooLarge.data(), tooLarge.size()).isEmpty());
}

TEST (UntrustedXml, MalformedBytesInMarkupAreScannedSafely)
{
    // Broken lead bytes inside a processing instruction once made the structure check step past
    // the end of the text.
    std::string bytes = "<?";
    // Forty lead bytes with no continuation bytes sit inside the instruction, and a lone four-byte
    // lead sits in the attribute.
    bytes += std::string (40, '\xc9');
    bytes += "?><KREL a=\"\xf0\"/>";

    const auto text = UntrustedXml::decodeUtf8 (bytes.data(), bytes.size());
    EXPECT_TRUE (UntrustedXml::hasSafeStructure (text));
    const auto xml = UntrustedXml::parse (text);
    ASSERT_NE (nullptr, xml);
    // The lone lead byte decodes to a single U+FFFD, which the parsed attribute keeps.
    EXPECT_EQ (String::charToString ((juce_wchar) 0xfffd), xml->getStringAttribute ("a"));
}
} // namespace krel
