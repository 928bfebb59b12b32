#pragma once

#include <juce_core/juce_core.h>

namespace krel
{
// Finds where an AIFF or AIFF-C file's audio starts (its SSND chunk) and how many whole frames the
// file really holds from there, so that a file cut short is read to its end and not padded with
// silence up to the length its COMM chunk claims. Reads only the chunk headers and COMM, never the
// audio; the framework's reader decodes it.
class AiffChunkScan
{
public:
    struct Layout
    {
        int channels = 0;
        int bitsPerSample = 0;
        int bytesPerFrame = 0;
        juce::int64 dataStart = 0;       // the byte where the first frame starts
        juce::int64 claimedFrames = 0;   // what COMM says
        juce::int64 frames = 0;          // whole frames between dataStart and the end of the file
    };

    // Fills `layout`, or fails with what is wrong, in words for the user (without the file's name).
    static juce::Result scan (juce::InputStream& stream, Layout& layout);
};
} // namespace krel
