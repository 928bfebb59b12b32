#include "WavChunkScan.h"

#include <cstring>
#include <limits>
#include <optional>

namespace krel
{
using namespace juce;

namespace
{
    // A size a writer that could not seek back leaves in place of the real one.
    constexpr uint32 openSize = 0xffffffffu;
    constexpr uint32 pipedSize = 0x7ffff000u;   // what SoX writes when it cannot seek back

    uint16 u16 (const uint8* p)   { return (uint16) (p[0] | (p[1] << 8)); }
    uint32 u32 (const uint8* p)   { return (uint32) p[0] | ((uint32) p[1] << 8) | ((uint32) p[2] << 16) | ((uint32) p[3] << 24); }
    uint64 u64 (const uint8* p)   { return (uint64) u32 (p) | ((uint64) u32 (p + 4) << 32); }

    bool isId (const uint8* id, const char* name)   { return std::memcmp (id, name, 4) == 0; }

    // 'fmt ' as the file spells it, or its bytes in hex when they are not printable.
    String chunkName (const uint8* id)
    {
        for (int i = 0; i < 4; ++i)
            if (id[i] < 0x20 || id[i] > 0x7e)
                return "0x" + String::toHexString (id, 4, 0);
        return "'" + String ((const char*) id, 4) + "'";
    }

    // Whether a chunk header (a printable id and a size that fits the file) starts at `position`:
    // after an empty data chunk another chunk follows; after one whose size was left at 0, audio does.
    bool chunkHeaderAt (InputStream& stream, int64 position, int64 fileLength)
    {
        uint8 chunk[8] {};
        if (fileLength - position < 8 || ! stream.setPosition (position) || stream.read (chunk, 8) != 8)
            return false;
        for (int i = 0; i < 4; ++i)
            if (chunk[i] < 0x20 || chunk[i] > 0x7e)
                return false;
        return (uint64) u32 (chunk + 4) <= (uint64) (fileLength - position - 8);
    }

    String tagName (int tag)
    {
        return tag == 1 ? String ("PCM") : tag == 3 ? String ("IEEE float") : "0x" + String::toHexString (tag).paddedLeft ('0', 4);
    }

    // The bytes that follow the format tag in every subformat GUID of WAVE_FORMAT_EXTENSIBLE.
    constexpr uint8 subformatGuidTail[14] { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
    constexpr int extensibleTag = 0xfffe;

    Result parseFormat (const uint8* fmt, int64 size, WavChunkScan::Layout& layout)
    {
        if (size < 16)
            return Result::fail ("its 'fmt ' chunk is too short (" + String (size) + " bytes)");

        int tag = u16 (fmt);
        const int channels = u16 (fmt + 2);
        const uint32 rate = u32 (fmt + 4);
        const int bytesPerFrame = u16 (fmt + 12);
        const int bits = u16 (fmt + 14);
        String encoding = tagName (tag);

        if (tag == extensibleTag)
        {
            if (size < 40 || u16 (fmt + 16) < 22)
                return Result::fail ("its WAVE_FORMAT_EXTENSIBLE 'fmt ' chunk is too short (" + String (size) + " bytes)");
            if (std::memcmp (fmt + 26, subformatGuidTail, sizeof (subformatGuidTail)) != 0)
                return Result::fail ("its WAVE_FORMAT_EXTENSIBLE subformat is not a PCM or float one");
            tag = u16 (fmt + 24);
            encoding = "WAVE_FORMAT_EXTENSIBLE " + tagName (tag);
        }

        const bool isInteger = tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
        const bool isFloat = tag == 3 && (bits == 32 || bits == 64);
        if (! isInteger && ! isFloat)
            return Result::fail ("its encoding (" + encoding + ", " + String (bits) + " bits) is not one krel-render "
                                 "reads: PCM 8, 16, 24 or 32-bit, or float 32 or 64-bit");
        if (channels == 0)
            return Result::fail ("its 'fmt ' chunk gives no channels");
        if (rate == 0)
            return Result::fail ("its 'fmt ' chunk gives a sample rate of 0");
        if (bytesPerFrame != channels * bits / 8)
            return Result::fail ("its 'fmt ' chunk does not add up: " + String (bytesPerFrame) + " bytes per frame for "
                                 + String (channels) + " channels of " + String (bits) + " bits");

        layout.encoding = isFloat ? WavChunkScan::Encoding::floatingPoint : WavChunkScan::Encoding::integer;
        layout.channels = channels;
        layout.sampleRate = (double) rate;
        layout.bitsPerSample = bits;
        layout.bytesPerFrame = bytesPerFrame;
        return Result::ok();
    }
}

Result WavChunkScan::scan (InputStream& stream, Layout& layout)
{
    layout = {};
    const int64 fileLength = stream.getTotalLength();

    uint8 header[12] {};
    if (! stream.setPosition (0) || stream.read (header, 12) != 12)
        return Result::fail (fileLength <= 0 ? String ("it is empty")
                                             : "not a WAV file: " + String (fileLength) + " bytes, too short for a header");
    if (isId (header, "RIFX"))
        return Result::fail ("a big-endian (RIFX) WAV file, which krel-render does not read");

    const bool isRf64 = isId (header, "RF64") || isId (header, "BW64");
    if (! (isId (header, "RIFF") || isRf64) || ! isId (header + 8, "WAVE"))
        return Result::fail ("not a WAV file (no RIFF/WAVE header)");

    uint64 riffSize = u32 (header + 4);
    std::optional<uint64> ds64DataSize;
    bool haveFormat = false, haveData = false;
    uint64 dataBytes = 0, claimedBytes = 0;
    int64 position = 12;

    while (! (haveFormat && haveData) && position < fileLength)
    {
        // Before the audio is found, anything that hides it means there is none to read.
        const String missing = haveData ? "no 'fmt ' chunk says how its audio is encoded"
                                        : "no audio data";
        uint8 chunk[8] {};
        if (fileLength - position < 8 || ! stream.setPosition (position) || stream.read (chunk, 8) != 8)
            return Result::fail (missing + ": the file ends inside a chunk header at byte " + String (position));

        const uint32 size = u32 (chunk + 4);
        const int64 bodyStart = position + 8;
        const auto bytesLeft = (uint64) (fileLength - bodyStart);

        if (isId (chunk, "data") && ! haveData)
        {
            // A writer that could not seek back leaves the size open: 0xFFFFFFFF, SoX's 0x7FFFF000
            // when the file is shorter, or 0. A finished file may hold an empty data chunk, but then
            // another chunk follows it; audio after a size of 0 is read to the end.
            const bool finished = riffSize + 8 == (uint64) fileLength;
            const bool emptyChunk = finished && (bytesLeft == 0 || chunkHeaderAt (stream, bodyStart, fileLength));
            uint64 declared = size;
            bool open = size == openSize || (size == pipedSize && size > bytesLeft) || (size == 0 && ! emptyChunk);
            if (isRf64 && size == openSize && ds64DataSize)
            {
                declared = *ds64DataSize;
                open = declared == ~(uint64) 0 || (declared == 0 && ! emptyChunk);
            }

            haveData = true;
            layout.dataStart = bodyStart;
            layout.streamed = open;
            dataBytes = open ? bytesLeft : std::min (declared, bytesLeft);
            // A ds64 size beyond any file still claims more than is there, not a negative count.
            claimedBytes = open ? dataBytes : std::min (declared, (uint64) std::numeric_limits<int64>::max());

            // The audio runs to the end of the file: nothing can follow it.
            if (open || declared > bytesLeft)
                break;

            position = bodyStart + (int64) (declared + (declared & 1));
            continue;
        }

        if ((uint64) size > bytesLeft)
            return Result::fail (missing + ": the " + chunkName (chunk) + " chunk at byte " + String (position) + " claims "
                                 + String ((int64) size) + " bytes, past the end of the file (" + String (fileLength)
                                 + " bytes)");

        if (isId (chunk, "fmt ") && ! haveFormat)
        {
            uint8 fmt[40] {};
            const int toRead = (int) std::min<uint32> (size, sizeof (fmt));
            if (stream.read (fmt, toRead) != toRead)
                return Result::fail ("cannot read its 'fmt ' chunk");
            if (auto parsed = parseFormat (fmt, size, layout); parsed.failed())
                return parsed;
            haveFormat = true;
        }
        else if (isId (chunk, "ds64") && isRf64 && position == 12 && size >= 24)
        {
            uint8 ds64[24] {};
            if (stream.read (ds64, 24) != 24)
                return Result::fail ("cannot read its 'ds64' chunk");
            riffSize = u64 (ds64);
            ds64DataSize = u64 (ds64 + 8);
        }

        position = bodyStart + (int64) size + (int64) (size & 1);
    }

    if (! haveData)
        return Result::fail ("no audio data: no 'data' chunk");
    if (! haveFormat)
        return Result::fail ("no 'fmt ' chunk says how its audio is encoded");

    layout.frames = (int64) (dataBytes / (uint64) layout.bytesPerFrame);
    layout.claimedFrames = (int64) (claimedBytes / (uint64) layout.bytesPerFrame);
    if (layout.frames == 0)
        return Result::fail ("no audio data: its 'data' chunk is empty");
    return Result::ok();
}
} // namespace krel
