/*
 * Checks that an Ogg stream ends with its final page complete and flagged as the end of the
 * stream. It reads the last 65307 bytes at most, and searches them backwards for a page header
 * whose page ends exactly at the stream's end.
 */
#include "OggTail.h"

#include <vector>

namespace krel
{
namespace ogg_tail
{
juce::Result check (juce::InputStream& stream)
{
    const auto size = stream.getTotalLength();
    // 27 + 255 + 255 × 255 = 65307 bytes is the longest possible page, so a complete final page
    // always starts inside this tail.
    constexpr juce::int64 maxPage = 27 + 255 + 255 * 255;   // header, segment table, body
    const auto start = std::max<juce::int64> (0, size - maxPage);
    std::vector<unsigned char> tail ((size_t) (size - start));
    if (size <= 0 || ! stream.setPosition (start) || stream.read (tail.data(), (int) tail.size()) != (int) tail.size())
        return juce::Result::fail ("its end cannot be read");

    // The last capture pattern that starts a plausible page header.
    for (auto p = (juce::int64) tail.size() - 27; p >= 0; --p)
    {
        const auto* page = tail.data() + p;
        if (page[0] != 'O' || page[1] != 'g' || page[2] != 'g' || page[3] != 'S' || page[4] != 0)
            continue;
        const auto segments = (juce::int64) page[26];
        if (p + 27 + segments > (juce::int64) tail.size())
            return juce::Result::fail ("its last page is incomplete");
        juce::int64 body = 0;
        for (juce::int64 i = 0; i < segments; ++i)
            body += page[27 + i];
        const auto end = p + 27 + segments + body;
        if (end > (juce::int64) tail.size())
            return juce::Result::fail ("its last page is incomplete");
        // A header whose page ends before the tail does is treated as bytes inside page data, and
        // the search goes further back.
        if (end < (juce::int64) tail.size())
            continue;   // the pattern was inside a page's data
        // In Ogg, bit 0x04 of the header-type byte marks a stream's last page.
        if ((page[5] & 0x04) == 0)
            return juce::Result::fail ("it ends without the stream's last page");
        return juce::Result::ok();
    }
    return juce::Result::fail ("no complete page at its end");
}
}
} // namespace krel
