/*
 * Serialises a cover as big-endian 32-bit fields in order. These are: picture type 3, the MIME
 * length and its text, an empty description, width, height, two zero fields, then the image length
 * and its bytes.
 */
#include "FlacPictureBlock.h"

namespace krel
{
namespace
{
    void appendBigEndian32 (juce::MemoryBlock& block, juce::uint32 value)
    {
        const juce::uint8 bytes[] { (juce::uint8) (value >> 24), (juce::uint8) (value >> 16), (juce::uint8) (value >> 8),
                                    (juce::uint8) value };
        block.append (bytes, sizeof (bytes));
    }
}

juce::MemoryBlock FlacPictureBlock::bodyOf (const CoverArt& cover)
{
    constexpr juce::uint32 frontCover = 3;
    juce::MemoryBlock body;
    appendBigEndian32 (body, frontCover);
    const auto mime = cover.mimeType.toStdString();
    // The length is the byte count of the UTF-8 text: "image/png" gives 9, followed by exactly
    // those 9 bytes and no terminator.
    appendBigEndian32 (body, (juce::uint32) mime.size());
    body.append (mime.data(), mime.size());
    appendBigEndian32 (body, 0);   // no description
    // Unknown dimensions stay 0 in the block.
    appendBigEndian32 (body, (juce::uint32) cover.width);
    appendBigEndian32 (body, (juce::uint32) cover.height);
    appendBigEndian32 (body, 0);   // colour depth and palette size: unknown
    appendBigEndian32 (body, 0);
    appendBigEndian32 (body, (juce::uint32) cover.data.getSize());
    body.append (cover.data.getData(), cover.data.getSize());
    return body;
}
} // namespace krel
