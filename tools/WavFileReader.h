#pragma once

#include "WavChunkScan.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace krel
{
// Reads the audio a WavChunkScan found, and only that: lengthInSamples is the frames the file
// really holds. Integer samples come out as the framework's readers give them (left-justified
// 32-bit), float ones as float; 64-bit float is narrowed to float, and a value beyond float's
// range becomes an infinity (a non-finite sample, as the caller treats NaN). A read that finds
// fewer bytes than the scan promised (the file shrank) fails rather than read silence.
// Reads anywhere, any number of times; one thread at a time.
class WavFileReader : public juce::AudioFormatReader
{
public:
    // Takes ownership of the stream, which the layout was scanned from.
    WavFileReader (juce::InputStream* stream, const WavChunkScan::Layout& layout);

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    void convert (int* const* destSamples, int numDestChannels, int startOffset, int numFrames) const;

    const WavChunkScan::Layout layout;
    std::vector<juce::uint8> bytes;
};
} // namespace krel
