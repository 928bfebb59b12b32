/*
 * Turns the frames a WavChunkScan located into the framework's int sample buffers. The constructor
 * copies the scanned layout into the reader's public fields. readSamples() then pulls raw frames
 * from the owned stream, a block at a time, into the shared `bytes` buffer, and convert() unpacks
 * each channel of that buffer. Integer samples land left-justified in 32 bits, and float samples
 * as their bit pattern in the int, with 64-bit float narrowed first. The stream position is set
 * for every block, so a call may start anywhere in the data.
 */
#include "WavFileReader.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace krel
{
using namespace juce;

namespace
{
    // Little-endian reads, as WAV stores every field; they build the value by shifting, so the
    // host's byte order does not matter.
    uint32 u16 (const uint8* p)   { return (uint32) p[0] | ((uint32) p[1] << 8); }
    uint32 u32 (const uint8* p)   { return (uint32) p[0] | ((uint32) p[1] << 8) | ((uint32) p[2] << 16) | ((uint32) p[3] << 24); }

    // Reinterprets the bits through memcpy, so a set top bit gives a negative sample rather than
    // an out-of-range conversion.
    int asInt (uint32 bits)
    {
        int value;
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }

    // A float's bits in the int the framework's float readers fill.
    int floatBits (float value)
    {
        int bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    }

    // Clamps doubles beyond float's range to an infinity before converting, since converting such
    // a value straight to float is undefined in C++; e.g. 1e39 becomes +inf.
    float narrowed (double value)
    {
        constexpr double largest = std::numeric_limits<float>::max();
        if (value > largest)
            return std::numeric_limits<float>::infinity();
        if (value < -largest)
            return -std::numeric_limits<float>::infinity();
        return (float) value;   // NaN stays NaN
    }
}

WavFileReader::WavFileReader (InputStream* stream, const WavChunkScan::Layout& l)
    : AudioFormatReader (stream, "WAV file"), layout (l)
{
    sampleRate = layout.sampleRate;
    bitsPerSample = (unsigned int) layout.bitsPerSample;
    lengthInSamples = layout.frames;
    numChannels = (unsigned int) layout.channels;
    usesFloatingPointData = layout.encoding == WavChunkScan::Encoding::floatingPoint;
}

bool WavFileReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                 int64 startSampleInFile, int numSamples)
{
    // Zeroes the destination samples that lie past lengthInSamples.
    clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                       numSamples, lengthInSamples);

    // Reads at most 4096 frames a pass so `bytes` stays bounded: a request for 10000 frames is
    // read as 4096, 4096 and 1808.
    constexpr int framesPerRead = 4096;
    for (int done = 0; done < numSamples;)
    {
        const int frames = std::min (framesPerRead, numSamples - done);
        const auto byteCount = (size_t) frames * (size_t) layout.bytesPerFrame;
        bytes.resize (byteCount);

        // The byte offset of each block: e.g. stereo 24-bit (6 bytes a frame) from frame 100 with
        // 4096 done starts at dataStart + 4196 * 6. A seek failure or a short read fails the whole
        // call.
        if (! input->setPosition (layout.dataStart + (startSampleInFile + done) * layout.bytesPerFrame)
            || input->read (bytes.data(), byteCount) != (ssize_t) byteCount)
            return false;

        convert (destSamples, numDestChannels, startOffsetInDestBuffer + done, frames);
        done += frames;
    }
    return true;
}

void WavFileReader::convert (int* const* destSamples, int numDestChannels, int startOffset, int numFrames) const
{
    const int sampleBytes = layout.bitsPerSample / 8;
    const bool isFloat = layout.encoding == WavChunkScan::Encoding::floatingPoint;

    for (int c = 0; c < numDestChannels && c < layout.channels; ++c)
    {
        int* out = destSamples[c];
        if (out == nullptr)
            continue;
        out += startOffset;
        // A channel's sample sits c * sampleBytes into its frame, and p then steps a whole frame
        // at a time; destination channels beyond the file's are left untouched.
        const uint8* p = bytes.data() + c * sampleBytes;

        for (int i = 0; i < numFrames; ++i, p += layout.bytesPerFrame)
        {
            if (isFloat && sampleBytes == 8)
            {
                const uint64 bits = (uint64) u32 (p) | ((uint64) u32 (p + 4) << 32);
                double value;
                std::memcpy (&value, &bits, sizeof (value));
                out[i] = floatBits (narrowed (value));
                continue;
            }

            switch (sampleBytes)
            {
                // Flipping the top bit turns unsigned into two's complement before it moves to the
                // top byte: 0x80 becomes 0 and 0xFF becomes 0x7F000000.
                case 1:  out[i] = asInt ((uint32) (p[0] ^ 0x80) << 24); break;   // 8-bit WAV is unsigned
                case 2:  out[i] = asInt (u16 (p) << 16); break;
                // The three bytes fill the top 24 bits with the low byte zero, which keeps the
                // output left-justified like the other widths.
                case 3:  out[i] = asInt (((uint32) p[0] << 8) | ((uint32) p[1] << 16) | ((uint32) p[2] << 24)); break;
                default: out[i] = asInt (u32 (p)); break;   // 32-bit integer, or a float's bits
            }
        }
    }
}
} // namespace krel
