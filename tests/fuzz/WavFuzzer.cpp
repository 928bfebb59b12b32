// Feeds arbitrary bytes to krel-render's WAV chunk scan and reader, as a damaged or hostile input
// file would. Whatever the scan accepts must lie inside the input, and the reader must give exactly
// the samples those bytes hold, whatever the block size, and silence past the last frame.
#include "tools/WavChunkScan.h"
#include "tools/WavFileReader.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace krel
{
using juce::int64;
using Layout = WavChunkScan::Layout;

namespace
{
    void fail (const char* what)
    {
        std::fprintf (stderr, "FUZZ CHECK FAILED: %s\n", what);
        std::abort();
    }

    bool isFloat (const Layout& layout)   { return layout.encoding == WavChunkScan::Encoding::floatingPoint; }

    void checkLayout (const Layout& layout, size_t size)
    {
        const int bits = layout.bitsPerSample;
        const bool readable = isFloat (layout) ? bits == 32 || bits == 64 : bits == 8 || bits == 16 || bits == 24 || bits == 32;
        if (! readable || layout.channels < 1 || layout.bytesPerFrame != layout.channels * bits / 8
            || ! (layout.sampleRate > 0.0))
            fail ("an accepted format is not one the reader takes");

        // 12 bytes of RIFF header and the data chunk's own 8 come first.
        if (layout.dataStart < 20 || layout.dataStart > (int64) size)
            fail ("the audio starts outside the input");
        if (layout.frames < 0 || layout.frames > ((int64) size - layout.dataStart) / layout.bytesPerFrame)
            fail ("the scan gives more frames than the input holds after the audio's start");
        if (layout.claimedFrames < layout.frames || (layout.streamed && layout.claimedFrames != layout.frames))
            fail ("the header's frame count disagrees with the frames found");
    }

    // The sample at `p` as the reader must give it, worked out apart from the reader: integers
    // left-justified in 32 bits (8-bit is unsigned), floats as their bits, 64-bit floats narrowed
    // with values beyond float's range as infinities.
    int expectedSample (const uint8_t* p, const Layout& layout)
    {
        const int bytes = layout.bitsPerSample / 8;
        uint64_t raw = 0;
        for (int i = 0; i < bytes; ++i)
            raw |= (uint64_t) p[i] << (8 * i);

        uint32_t word;
        if (isFloat (layout) && bytes == 8)
        {
            double value;
            std::memcpy (&value, &raw, sizeof (value));
            constexpr float infinity = std::numeric_limits<float>::infinity();
            const float narrowed = std::isnan (value) || std::abs (value) <= std::numeric_limits<float>::max()
                                       ? (float) value
                                       : (value > 0 ? infinity : -infinity);
            std::memcpy (&word, &narrowed, sizeof (word));
        }
        else
        {
            word = (uint32_t) (raw << (32 - 8 * bytes));
            if (bytes == 1)
                word ^= 0x80000000u;
        }

        int sample;
        std::memcpy (&sample, &word, sizeof (sample));
        return sample;
    }
}

} // namespace krel

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace krel;

    // As krel-render opens a WAV input: the stream the scan walked goes on to the reader.
    auto* stream = new juce::MemoryInputStream (data, size, false);
    Layout layout;
    if (WavChunkScan::scan (*stream, layout).failed())
    {
        delete stream;
        return 0;
    }
    checkLayout (layout, size);

    WavFileReader reader (stream, layout);
    // The caller counts non-finite samples only when the reader says float: an integer file read
    // as float would let NaN through uncounted, and a float one read as integer gives nonsense.
    if (reader.lengthInSamples != layout.frames || (int) reader.numChannels != layout.channels
        || reader.usesFloatingPointData != isFloat (layout) || reader.sampleRate != layout.sampleRate)
        fail ("the reader does not describe what the scan found");

    const int channels = layout.channels;
    const int64 frames = layout.frames;
    const int sampleBytes = layout.bitsPerSample / 8;

    // Frame-major, as the input lays it out. channels * frames is at most the input's size.
    std::vector<int> expected ((size_t) (channels * frames));
    for (int64 f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            expected[(size_t) (f * channels + c)] =
                expectedSample (data + layout.dataStart + f * layout.bytesPerFrame + c * sampleBytes, layout);

    // One frame at a time, an odd block, and one just over the reader's own 4096-frame step; the
    // last read of each runs past the end, where the reader must write silence.
    constexpr int untouched = 0x5a5a5a5a;
    for (const int blockLength : { 1, 61, 4099 })
    {
        const int length = (int) std::min<int64> (blockLength, frames + 2);
        std::vector<int> block ((size_t) channels * (size_t) length);
        std::vector<int*> pointers ((size_t) channels);
        for (int c = 0; c < channels; ++c)
            pointers[(size_t) c] = block.data() + (size_t) c * (size_t) length;

        for (int64 position = 0; position <= frames; position += length)
        {
            std::fill (block.begin(), block.end(), untouched);
            if (! reader.read (pointers.data(), channels, position, length, false))
                fail ("the reader could not read frames the scan found");

            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < length; ++i)
                {
                    const int64 frame = position + i;
                    const int want = frame < frames ? expected[(size_t) (frame * channels + c)] : 0;
                    if (pointers[(size_t) c][i] != want)
                        fail (frame < frames ? "a sample read is not the one the input holds"
                                             : "a read past the last frame did not give silence");
                }
        }
    }
    return 0;
}
