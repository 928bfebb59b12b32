/*
 * Encodes one buffer by opening a LossyStreamEncoder for the whole file, writing every sample in a
 * single call and finishing. The rate query forwards to PacketEncoder.
 */
#include "LossyEncoder.h"

#include "LossyStreamEncoder.h"

namespace krel
{
juce::Result LossyEncoder::encode (const CodecChoice& choice, const juce::AudioBuffer<float>& audio, double sampleRate,
                                   const AudioTags& tags, juce::OutputStream& out, EncodeResult& result)
{
    LossyStreamEncoder encoder;
    if (auto opened = encoder.openFile (choice, audio.getNumChannels(), sampleRate, tags, out); opened.failed())
        return opened;
    // Filled as soon as the encoder opens, so `result` is set even when writing or finishing fails
    // later.
    result = { encoder.codedSampleRate(), encoder.resampled() };
    if (auto written = encoder.write (audio.getArrayOfReadPointers(), audio.getNumSamples()); written.failed())
        return written;
    return encoder.finish();
}

int LossyEncoder::codedSampleRate (LossyCodec codec, double sampleRate)
{
    return PacketEncoder::codedSampleRate (codec, sampleRate);
}
} // namespace krel
