#pragma once

#include "LossyStreamDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace krel
{
// The framework's reader interface over a file LossyStreamDecoder decodes, so that code reading audio
// files takes lossy inputs unchanged, without holding them in memory: float samples, 32 bits. Opening
// decodes the file once through, keeping nothing, so that its length is exact and damage anywhere
// fails there. Reads are meant to be sequential: one that goes back (a new pass from the start)
// decodes again from the start, one that goes forward decodes and drops what it skips. Reads past
// the end give silence. A file that ends before its audio does (cut short) is read up to there and
// says so; damage with more of the file after it fails. One thread at a time.
class LossyStreamReader : public juce::AudioFormatReader
{
public:
    // Null with the decoder's reason in `result` when the file cannot be decoded to its end, or to
    // where it was cut off. `audioStream` as LossyStreamDecoder::open takes it.
    static std::unique_ptr<LossyStreamReader> open (const juce::File& file, juce::Result& result, int audioStream = 0);

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    const AudioTags& tags() const                { return fileTags; }
    juce::String codecName() const               { return getFormatName(); }   // FFmpeg's name: "mp3", "aac"...
    juce::int64 nonFiniteSamples() const         { return nonFinite; }         // NaN or infinite, counted while opening

    // Why the audio ends before the file said it would ("cut short at 0:01.490: the file declares
    // 0:03.030"); empty for a whole file.
    const juce::String& cutShort() const          { return cutShortReason; }
    const LossyStreamDecoder::StreamChoice& streamChoice() const   { return choice; }

private:
    LossyStreamReader (const juce::File& file, const LossyStreamDecoder& decoded, juce::int64 length, juce::int64 nonFinite,
                       const juce::String& cutShortReason);

    bool seek (juce::int64 position);
    bool readNext (int numSamples);   // into block

    const juce::File file;
    const AudioTags fileTags;
    const juce::int64 nonFinite;
    const juce::String cutShortReason;
    const LossyStreamDecoder::StreamChoice choice;
    std::unique_ptr<LossyStreamDecoder> decoder;   // null until the first read, and after a failed one
    juce::int64 decodedPosition = 0;               // the decoder's next sample
    juce::AudioBuffer<float> block;
};
} // namespace krel
