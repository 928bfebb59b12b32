/*
 * Decodes whole inputs by opening a LossyStreamDecoder and draining it in blocks of 65536 samples
 * into growing per-channel vectors. It then copies them into one buffer together with the stream's
 * rate, tags, codec name and bit rate. The header-only queries open just the container and decode
 * nothing. formatTime renders a position for error messages.
 */
#include "LossyDecoder.h"

#include "LossyStreamDecoder.h"

#include <vector>

namespace krel
{
namespace
{
juce::Result decodeWhole (LossyStreamDecoder& decoder, DecodedAudio& decoded)
{
    std::vector<std::vector<float>> channels ((size_t) decoder.numChannels());
    juce::AudioBuffer<float> block;
    for (;;)
    {
        int got = 0;
        // A failure returns at once, leaving `decoded` untouched. got == 0 without a failure means
        // the stream has ended.
        if (auto read = decoder.read (block, 1 << 16, got); read.failed())
            return read;
        if (got == 0)
            break;
        for (size_t ch = 0; ch < channels.size(); ++ch)
            channels[ch].insert (channels[ch].end(), block.getReadPointer ((int) ch), block.getReadPointer ((int) ch) + got);
    }

    DecodedAudio result;
    result.sampleRate = decoder.sampleRate();
    result.tags = decoder.tags();
    result.codecName = decoder.codecName();
    result.bitRate = decoder.bitRate();
    // Every channel received the same counts, so the first gives the length. No channels gives an
    // empty buffer.
    const int frames = channels.empty() ? 0 : (int) channels.front().size();
    result.audio.setSize ((int) channels.size(), frames);
    for (size_t ch = 0; ch < channels.size(); ++ch)
        result.audio.copyFrom ((int) ch, 0, channels[ch].data(), frames);
    decoded = std::move (result);
    return juce::Result::ok();
}
}

juce::Result LossyDecoder::decodeFile (const juce::File& file, DecodedAudio& decoded)
{
    LossyStreamDecoder decoder;
    if (auto opened = decoder.open (file); opened.failed())
        return opened;
    return decodeWhole (decoder, decoded);
}

juce::Result LossyDecoder::decodeMemory (const juce::MemoryBlock& bytes, DecodedAudio& decoded)
{
    LossyStreamDecoder decoder;
    // The memory stream reads `bytes` in place without copying, which holds because the decoder
    // lives only within this call.
    if (auto opened = decoder.open (std::make_unique<juce::MemoryInputStream> (bytes, false)); opened.failed())
        return opened;
    return decodeWhole (decoder, decoded);
}

bool LossyDecoder::canDecode (const juce::File& file)
{
    LossyStreamDecoder decoder;
    return decoder.openHeader (file).wasOk();
}

AudioTags LossyDecoder::readTags (const juce::File& file)
{
    LossyStreamDecoder decoder;
    return decoder.openHeader (file).wasOk() ? decoder.tags() : AudioTags {};
}

juce::String LossyDecoder::formatTime (double seconds)
{
    // Negative times clamp to zero and rounding is to the nearest millisecond. For example,
    // 3723.4567 s is 3723457 ms: h 1, m 2, s 3, rest 457, giving "1:02:03.457". Hours appear only
    // when nonzero, and minutes are padded only after them.
    const auto ms = (juce::int64) std::llround (std::max (0.0, seconds) * 1000.0);
    const auto h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60, rest = ms % 1000;
    auto text = h > 0 ? juce::String (h) + ":" + juce::String (m).paddedLeft ('0', 2) : juce::String (m);
    return text + ":" + juce::String (s).paddedLeft ('0', 2) + "." + juce::String (rest).paddedLeft ('0', 3);
}
} // namespace krel
