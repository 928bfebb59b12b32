/*
 * Serves already-decoded float audio through the framework's reader interface, with no stream
 * behind it, and exposes the decoded tags as metadata.
 */
#include "DecodedAudioReader.h"

#include <cstring>

namespace krel
{
DecodedAudioReader::DecodedAudioReader (DecodedAudio decoded, const juce::String& formatName)
    : juce::AudioFormatReader (nullptr, formatName), audio (std::move (decoded))
{
    sampleRate = audio.sampleRate;
    bitsPerSample = 32;
    lengthInSamples = audio.audio.getNumSamples();
    numChannels = (unsigned int) audio.audio.getNumChannels();
    usesFloatingPointData = true;
    // Only non-empty tags are set, so an absent tag is missing from metadataValues rather than
    // present and empty.
    if (audio.tags.title.isNotEmpty())  metadataValues.set ("title", audio.tags.title);
    if (audio.tags.artist.isNotEmpty()) metadataValues.set ("artist", audio.tags.artist);
    if (audio.tags.album.isNotEmpty())  metadataValues.set ("album", audio.tags.album);
    if (audio.tags.track.isNotEmpty())  metadataValues.set ("track", audio.tags.track);
    if (audio.tags.date.isNotEmpty())   metadataValues.set ("date", audio.tags.date);
}

bool DecodedAudioReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                      juce::int64 startSampleInFile, int numSamples)
{
    const auto length = (juce::int64) audio.audio.getNumSamples();
    for (int ch = 0; ch < numDestChannels; ++ch)
    {
        if (destSamples[ch] == nullptr)
            continue;
        // Float data goes into the int buffers as float bits, as usesFloatingPointData tells the
        // caller.
        auto* dest = reinterpret_cast<float*> (destSamples[ch]) + startOffsetInDestBuffer;
        // The whole destination range is zeroed first, so channels and frames outside the decoded
        // audio read as silence.
        std::memset (dest, 0, sizeof (float) * (size_t) numSamples);
        if (ch >= audio.audio.getNumChannels())
            continue;
        const auto first = std::max<juce::int64> (0, startSampleInFile);
        const auto last = std::min (length, startSampleInFile + numSamples);
        // Only the overlap is copied. With length 100, a read of 20 samples from 90 copies 10 to
        // dest and leaves 10 at zero; a read of 10 from -5 copies 5 to dest + 5.
        if (last > first)
            std::memcpy (dest + (first - startSampleInFile), audio.audio.getReadPointer (ch, (int) first),
                         sizeof (float) * (size_t) (last - first));
    }
    return true;
}
} // namespace krel
