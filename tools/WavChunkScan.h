#pragma once

#include <juce_core/juce_core.h>

namespace krel
{
// Finds a WAV file's format and audio by walking its chunks in whatever order they come, and says
// how much audio the file really holds: a data chunk whose size runs past the end of the file is
// read up to that end, in whole frames. Takes RIFF, RF64 and BW64 (with ds64); PCM 8, 16, 24 and
// 32-bit and IEEE float 32 and 64-bit, plain or as WAVE_FORMAT_EXTENSIBLE.
// Reads only the chunk headers and the fmt and ds64 chunks, never the audio.
class WavChunkScan
{
public:
    enum class Encoding { integer, floatingPoint };

    struct Layout
    {
        Encoding encoding = Encoding::integer;
        int channels = 0;
        double sampleRate = 0.0;
        int bitsPerSample = 0;            // the container: 8, 16, 24, 32 (integer) or 32, 64 (float)
        int bytesPerFrame = 0;
        juce::int64 dataStart = 0;        // the byte where the first frame starts
        juce::int64 frames = 0;           // whole frames in the file
        juce::int64 claimedFrames = 0;    // what the header says; more than `frames` when cut short
        bool streamed = false;            // the size was left open (0 or 0xFFFFFFFF): read to the end

        bool isCutShort() const   { return ! streamed && claimedFrames > frames; }
    };

    // Fills `layout`, or fails with what is wrong, in words for the user (without the file's name).
    static juce::Result scan (juce::InputStream& stream, Layout& layout);
};
} // namespace krel
