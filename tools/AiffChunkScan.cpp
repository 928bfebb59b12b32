/*
 * Walks an AIFF or AIFF-C file's chunk list from just past the FORM header. It reads only 8-byte
 * chunk headers plus the start of COMM and of SSND, and stops once both are found or fewer than 8
 * bytes remain. COMM gives channels, the claimed frame count and sample size; SSND gives where the
 * frames begin. The frame count actually present is then derived from the file length, not from
 * COMM.
 */
#include "AiffChunkScan.h"

#include <cstring>

namespace krel
{
using namespace juce;

namespace
{
    uint32 be16 (const uint8* p)   { return ((uint32) p[0] << 8) | (uint32) p[1]; }
    uint32 be32 (const uint8* p)   { return ((uint32) p[0] << 24) | ((uint32) p[1] << 16) | ((uint32) p[2] << 8) | (uint32) p[3]; }
    bool isId (const uint8* id, const char* name)   { return std::memcmp (id, name, 4) == 0; }
}

Result AiffChunkScan::scan (InputStream& stream, Layout& layout)
{
    layout = {};
    const int64 fileLength = stream.getTotalLength();

    uint8 header[12] {};
    // The header must be FORM followed, 8 bytes in, by an AIFF or AIFC form type.
    if (! stream.setPosition (0) || stream.read (header, 12) != 12 || ! isId (header, "FORM")
        || ! (isId (header + 8, "AIFF") || isId (header + 8, "AIFC")))
        return Result::fail ("not an AIFF file (no FORM/AIFF or FORM/AIFC header)");

    bool haveFormat = false, haveData = false;
    for (int64 position = 12; ! (haveFormat && haveData) && fileLength - position >= 8;)
    {
        uint8 chunk[8] {};
        if (! stream.setPosition (position) || stream.read (chunk, 8) != 8)
            break;
        // be32 is unsigned, so widening to int64 keeps a size of 2^31 or more positive.
        const int64 size = be32 (chunk + 4);
        const int64 bodyStart = position + 8;

        // Only the first COMM and the first SSND count; later ones are skipped like any other
        // chunk.
        if (isId (chunk, "COMM") && ! haveFormat)
        {
            uint8 comm[8] {};
            if (stream.read (comm, 8) != 8)
                return Result::fail ("the file ends inside its COMM chunk");
            layout.channels = (int) be16 (comm);
            layout.claimedFrames = be32 (comm + 2);
            layout.bitsPerSample = (int) be16 (comm + 6);
            // Bits round up to whole bytes: 2 channels of 24 bits give 6 bytes per frame, 12 bits
            // take 2 bytes per sample.
            layout.bytesPerFrame = layout.channels * ((layout.bitsPerSample + 7) / 8);
            haveFormat = true;
        }
        else if (isId (chunk, "SSND") && ! haveData)
        {
            uint8 offset[4] {};
            if (stream.read (offset, 4) != 4)
                return Result::fail ("no audio data: the file ends inside its SSND chunk's header");
            // The SSND body opens with a 4-byte offset and a 4-byte block size, so frames start 8
            // bytes into the body plus the offset.
            layout.dataStart = bodyStart + 8 + (int64) be32 (offset);
            haveData = true;
        }
        // A chunk with an odd size is followed by a pad byte: a 13-byte body moves position on by
        // 8 + 14.
        position = bodyStart + size + (size & 1);
    }

    if (! haveFormat)
        return Result::fail ("no COMM chunk says how its audio is encoded");
    if (! haveData)
        return Result::fail ("no audio data: no SSND chunk");
    if (layout.bytesPerFrame <= 0)
        return Result::fail ("its COMM chunk gives no channels or no bits per sample");

    // A partial frame at the end is dropped, and a dataStart past the end gives 0. For example,
    // dataStart 54 in a 1054-byte file at 4 bytes per frame gives 250 frames.
    layout.frames = std::max<int64> (0, fileLength - layout.dataStart) / layout.bytesPerFrame;
    return Result::ok();
}
} // namespace krel
