/*
 * Presents one lossy audio stream as a JUCE AudioFormatReader of 32-bit floats. open() decodes the
 * whole stream once to learn its length and count non-finite samples, keeping a file that ends
 * early as long as some audio decoded before the end. readSamples() serves reads at any position
 * by decoding again. seek() starts a fresh decoder when the target lies behind `decodedPosition`,
 * and readNext() requires exactly the count seen at open. Any failed read drops the decoder, so
 * the next seek() reopens the file.
 */
#include "LossyStreamReader.h"

#include <cmath>
#include <cstring>

namespace krel
{
namespace
{
// Caps every read, both in the opening scan and in readSamples(), so the memory of one call stays
// bounded.
constexpr int blockLength = 16384;
}

std::unique_ptr<LossyStreamReader> LossyStreamReader::open (const juce::File& file, juce::Result& result, int audioStream)
{
    LossyStreamDecoder decoder;
    if (result = decoder.open (file, audioStream); result.failed())
        return {};
    juce::AudioBuffer<float> block;
    juce::int64 length = 0, nonFinite = 0;
    juce::String cutShort;
    for (;;)
    {
        int got = 0;
        result = decoder.read (block, blockLength, got);
        // `got` includes samples given by a failing call, so the length counts audio decoded
        // before the damage.
        length += got;
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            for (const float* sample = block.getReadPointer (ch), *end = sample + got; sample != end; ++sample)
                nonFinite += std::isfinite (*sample) ? 0 : 1;
        if (result.failed())
        {
            // What decoded before the file's end is the file's audio, as a cut-short WAV's is.
            if (! decoder.endsEarly() || length == 0)
                return {};
            cutShort = result.getErrorMessage();
            // An early end is accepted: the reader opens with the audio found so far, and the
            // reason is kept in `cutShort`.
            result = juce::Result::ok();
            break;
        }
        if (got == 0)
            break;
    }
    return std::unique_ptr<LossyStreamReader> (new LossyStreamReader (file, decoder, length, nonFinite, cutShort));
}

LossyStreamReader::LossyStreamReader (const juce::File& f, const LossyStreamDecoder& decoded, juce::int64 length,
                                      juce::int64 nonFiniteCount, const juce::String& reason)
    : juce::AudioFormatReader (nullptr, decoded.codecName()), file (f), fileTags (decoded.tags()), nonFinite (nonFiniteCount),
      cutShortReason (reason), choice (decoded.streamChoice())
{
    sampleRate = decoded.sampleRate();
    bitsPerSample = 32;
    lengthInSamples = length;
    numChannels = (unsigned int) decoded.numChannels();
    usesFloatingPointData = true;
    if (fileTags.title.isNotEmpty())  metadataValues.set ("title", fileTags.title);
    if (fileTags.artist.isNotEmpty()) metadataValues.set ("artist", fileTags.artist);
    if (fileTags.album.isNotEmpty())  metadataValues.set ("album", fileTags.album);
    if (fileTags.track.isNotEmpty())  metadataValues.set ("track", fileTags.track);
    if (fileTags.date.isNotEmpty())   metadataValues.set ("date", fileTags.date);
}

bool LossyStreamReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                     juce::int64 startSampleInFile, int numSamples)
{
    // Zeroing first leaves silence outside 0..length. For example, start -100, 300 samples, length
    // 150: samples 100..249 of the destination are filled and the rest stay zero.
    for (int ch = 0; ch < numDestChannels; ++ch)
        if (destSamples[ch] != nullptr)
            std::memset (destSamples[ch] + startOffsetInDestBuffer, 0, sizeof (float) * (size_t) numSamples);

    const auto first = std::max<juce::int64> (0, startSampleInFile);
    const auto last = std::min (lengthInSamples, startSampleInFile + numSamples);
    if (last <= first)
        return true;   // all silence
    if (! seek (first))
        return false;

    for (auto position = first; position < last;)
    {
        const int n = (int) std::min<juce::int64> (blockLength, last - position);
        if (! readNext (n))
            return false;
        const auto offset = startOffsetInDestBuffer + (int) (position - startSampleInFile);
        // Channels the decoder lacks stay zero. Destinations are written as float because the
        // reader declares floating-point data.
        for (int ch = 0; ch < std::min (numDestChannels, block.getNumChannels()); ++ch)
            if (destSamples[ch] != nullptr)
                std::memcpy (reinterpret_cast<float*> (destSamples[ch]) + offset, block.getReadPointer (ch), sizeof (float) * (size_t) n);
        position += n;
    }
    return true;
}

// Puts the decoder at `position`: from the start again when it lies behind, decoding forward to it.
bool LossyStreamReader::seek (juce::int64 position)
{
    // Decoding cannot go backwards. The stream is reopened by the number chosen at open, so a
    // request of 0 still finds the same stream, and the reopened stream must keep the same rate
    // and channel count.
    if (decoder == nullptr || position < decodedPosition)
    {
        decoder = std::make_unique<LossyStreamDecoder>();
        decodedPosition = 0;
        if (decoder->open (file, choice.number).failed() || decoder->sampleRate() != sampleRate || decoder->numChannels() != (int) numChannels)
        {
            decoder.reset();
            return false;
        }
    }
    while (decodedPosition < position)
        if (! readNext ((int) std::min<juce::int64> (blockLength, position - decodedPosition)))
            return false;
    return true;
}

// Exactly `numSamples` more into `block`: the file ending sooner than it did when opened is a failure.
bool LossyStreamReader::readNext (int numSamples)
{
    int got = 0;
    // Fewer samples than asked means the file now ends sooner than when it was scanned. Resetting
    // the decoder makes the next seek() reopen it.
    if (decoder->read (block, numSamples, got).failed() || got != numSamples)
    {
        decoder.reset();
        return false;
    }
    decodedPosition += got;
    return true;
}
} // namespace krel
