/*
 * Builds an ID3v2.4 tag in memory: a text frame for each non-empty tag, then COMM and APIC frames,
 * each with a four-character id, a syncsafe size and zero flags. The frames are wrapped in a
 * ten-byte header whose syncsafe size counts the frames only.
 */
#include "Id3v2Tag.h"

namespace krel
{
namespace
{
    // The text-encoding byte that starts every text, COMM and APIC body.
    constexpr juce::uint8 utf8 = 3;

    // ID3v2.4 sizes: 7 bits a byte, so that no size looks like a frame sync.
    void appendSyncSafe (juce::MemoryBlock& block, size_t size)
    {
        // Four 7-bit groups, most significant first, so sizes up to 2^28-1 fit; 200 becomes 00 00
        // 01 48.
        const juce::uint8 bytes[] { (juce::uint8) ((size >> 21) & 0x7f), (juce::uint8) ((size >> 14) & 0x7f),
                                    (juce::uint8) ((size >> 7) & 0x7f), (juce::uint8) (size & 0x7f) };
        block.append (bytes, sizeof (bytes));
    }

    void appendFrame (juce::MemoryBlock& tag, const char* id, const juce::MemoryBlock& body)
    {
        tag.append (id, 4);
        appendSyncSafe (tag, body.getSize());
        const juce::uint8 noFlags[] { 0, 0 };
        tag.append (noFlags, sizeof (noFlags));
        tag.append (body.getData(), body.getSize());
    }

    void appendText (juce::MemoryBlock& block, const juce::String& text)
    {
        block.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    void appendTextFrame (juce::MemoryBlock& tag, const char* id, const juce::String& text)
    {
        // An empty tag produces no frame at all.
        if (text.isEmpty())
            return;
        juce::MemoryBlock body (&utf8, 1);
        appendText (body, text);
        appendFrame (tag, id, body);
    }
}

juce::MemoryBlock Id3v2Tag::of (const AudioTags& tags)
{
    juce::MemoryBlock frames;
    appendTextFrame (frames, "TIT2", tags.title);
    appendTextFrame (frames, "TPE1", tags.artist);
    appendTextFrame (frames, "TALB", tags.album);
    appendTextFrame (frames, "TRCK", tags.track);
    appendTextFrame (frames, "TDRC", tags.date);
    appendTextFrame (frames, "TCON", tags.genre);

    const juce::uint8 zero = 0;
    if (tags.comment.isNotEmpty())
    {
        // COMM body: encoding, three-letter language, a zero-terminated description, then the
        // text.
        juce::MemoryBlock body (&utf8, 1);
        body.append ("eng", 3);
        body.append (&zero, 1);   // an empty description
        appendText (body, tags.comment);
        appendFrame (frames, "COMM", body);
    }
    if (! tags.cover.isEmpty())
    {
        // APIC body: encoding, zero-terminated MIME type, picture type 3 for the front cover, an
        // empty description, then the image bytes.
        juce::MemoryBlock body (&utf8, 1);
        appendText (body, tags.cover.mimeType);
        body.append (&zero, 1);
        const juce::uint8 frontCover = 3;
        body.append (&frontCover, 1);
        body.append (&zero, 1);   // an empty description
        body.append (tags.cover.data.getData(), tags.cover.data.getSize());
        appendFrame (frames, "APIC", body);
    }

    juce::MemoryBlock tag ("ID3", 3);
    // Version 4, revision 0, no flags; the size that follows leaves out this ten-byte header.
    const juce::uint8 versionAndFlags[] { 4, 0, 0 };
    tag.append (versionAndFlags, sizeof (versionAndFlags));
    appendSyncSafe (tag, frames.getSize());
    tag.append (frames.getData(), frames.getSize());
    return tag;
}
} // namespace krel
