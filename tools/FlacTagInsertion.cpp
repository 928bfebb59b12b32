/*
 * Rewrites a FLAC file's metadata while keeping its audio. After checking the fLaC marker it
 * copies each metadata block except Vorbis comments and pictures, keeping only the old comment
 * block's vendor string. It then appends a comment block built from the tags and, if it fits, a
 * picture block, and finally copies the frames in 64 KiB reads. Each block gets FLAC's four-byte
 * header: the last-block flag and type in the first byte, then a big-endian 24-bit body size; the
 * comment body itself is little-endian, as Vorbis comments are.
 */
#include "FlacTagInsertion.h"

#include "codec/FlacPictureBlock.h"

#include <cstring>

namespace krel
{
namespace
{
    // FLAC metadata block type codes as the format numbers them.
    enum BlockType : juce::uint8 { vorbisComment = 4, picture = 6 };

    void appendLittleEndian32 (juce::MemoryBlock& block, juce::uint32 value)
    {
        const juce::uint8 bytes[] { (juce::uint8) value, (juce::uint8) (value >> 8), (juce::uint8) (value >> 16),
                                    (juce::uint8) (value >> 24) };
        block.append (bytes, sizeof (bytes));
    }

    // A 32-bit little-endian byte length, then the UTF-8 bytes with no terminator; the length
    // counts bytes, not characters.
    void appendString (juce::MemoryBlock& block, const juce::String& text)
    {
        appendLittleEndian32 (block, (juce::uint32) text.getNumBytesAsUTF8());
        block.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    // Vendor string, comment count, then one KEY=value per non-empty tag in this order; an empty
    // tag writes no field at all.
    juce::MemoryBlock vorbisCommentOf (const AudioTags& tags, const juce::String& vendor)
    {
        const std::pair<const char*, const juce::String*> fields[] { { "TITLE", &tags.title }, { "ARTIST", &tags.artist },
                                                                     { "ALBUM", &tags.album }, { "TRACKNUMBER", &tags.track },
                                                                     { "DATE", &tags.date }, { "GENRE", &tags.genre },
                                                                     { "COMMENT", &tags.comment } };
        juce::StringArray comments;
        for (const auto& [key, value] : fields)
            if (value->isNotEmpty())
                comments.add (juce::String (key) + "=" + *value);

        juce::MemoryBlock body;
        appendString (body, vendor);
        appendLittleEndian32 (body, (juce::uint32) comments.size());
        for (const auto& comment : comments)
            appendString (body, comment);
        return body;
    }

    // The size keeps only its low 24 bits, so callers keep bodies within largestBlock; the last
    // flag must sit on the final metadata block, where a reader stops scanning and takes what
    // follows as frames.
    bool writeBlock (juce::OutputStream& out, juce::uint8 type, const juce::MemoryBlock& body, bool last)
    {
        const auto size = body.getSize();
        const juce::uint8 header[] { (juce::uint8) (type | (last ? 0x80 : 0)), (juce::uint8) (size >> 16),
                                     (juce::uint8) (size >> 8), (juce::uint8) size };
        return out.write (header, sizeof (header)) && out.write (body.getData(), size);
    }
}

bool FlacTagInsertion::copy (const juce::File& source, juce::OutputStream& destination, const AudioTags& tags)
{
    juce::FileInputStream in (source);
    // A source without the marker fails before anything is written.
    char magic[4] {};
    if (in.failedToOpen() || in.read (magic, 4) != 4 || std::memcmp (magic, "fLaC", 4) != 0 || ! destination.write (magic, 4))
        return false;

    // The writer's blocks (STREAMINFO first, as it must be), without its comments and pictures.
    juce::String vendor;
    // Copied blocks are rewritten with the last flag cleared, since new blocks always follow; the
    // loop ends on the source's own last flag.
    for (bool last = false; ! last;)
    {
        juce::uint8 header[4] {};
        if (in.read (header, 4) != 4)
            return false;
        last = (header[0] & 0x80) != 0;
        const auto type = (juce::uint8) (header[0] & 0x7f);
        // Big-endian 24-bit length: bytes 00 01 00 give 256.
        const auto size = ((size_t) header[1] << 16) | ((size_t) header[2] << 8) | header[3];
        juce::MemoryBlock body;
        if (in.readIntoMemoryBlock (body, (ssize_t) size) != size)
            return false;
        // From an old comment block only the vendor is kept; its little-endian length must fit in
        // the body after those four bytes, or the vendor stays empty.
        if (type == vorbisComment && size >= 4)
        {
            const auto vendorLength = (size_t) juce::ByteOrder::littleEndianInt (body.getData());
            if (vendorLength <= size - 4)
                vendor = juce::String::fromUTF8 (static_cast<const char*> (body.getData()) + 4, (int) vendorLength);
        }
        else if (type != picture && ! writeBlock (destination, type, body, false))
            return false;
    }

    // A block's size has 24 bits: a larger cover (or comment) is left out rather than written wrong.
    constexpr size_t largestBlock = (1 << 24) - 1;
    // Tags too large for one block are dropped entirely, leaving a block with just the vendor, so
    // the comment block is still written.
    auto comments = vorbisCommentOf (tags, vendor);
    if (comments.getSize() > largestBlock)
        comments = vorbisCommentOf ({}, vendor);
    const auto cover = tags.cover.isEmpty() ? juce::MemoryBlock() : FlacPictureBlock::bodyOf (tags.cover);
    // A cover body that is empty or over the 24-bit limit is left out, and the comment block then
    // carries the last flag.
    const bool withCover = ! cover.isEmpty() && cover.getSize() <= largestBlock;
    if (! writeBlock (destination, vorbisComment, comments, ! withCover)
        || (withCover && ! writeBlock (destination, picture, cover, true)))
        return false;

    // The frames.
    juce::HeapBlock<char> buffer (1 << 16);
    for (;;)
    {
        // A zero-length read is success only when the stream is exhausted; a negative read or a
        // failed write stops the copy.
        const auto got = in.read (buffer.get(), 1 << 16);
        if (got < 0)
            return false;
        if (got == 0)
            return in.isExhausted();
        if (! destination.write (buffer.get(), (size_t) got))
            return false;
    }
}
} // namespace krel
