#pragma once

#include "LossyDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace krel
{
// The framework's reader interface over a decoded file held in memory, so that code reading audio
// files takes decoded inputs unchanged: float samples, 32 bits, random access; reads past the end
// give silence. Reads anywhere, any number of times; one thread at a time. Reading allocates nothing.
class DecodedAudioReader : public juce::AudioFormatReader
{
public:
    DecodedAudioReader (DecodedAudio decoded, const juce::String& formatName);

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    const DecodedAudio& decoded() const { return audio; }

private:
    const DecodedAudio audio;
};
} // namespace krel
