/*
 * Encodes audio with the chosen lossy codec into an in-memory stream, then decodes that stream
 * into `decoded`, so callers can measure what the codec delivers.
 */
#include "CodecRoundTrip.h"

namespace krel
{
juce::Result CodecRoundTrip::run (const CodecChoice& choice, const juce::AudioBuffer<float>& audio, double sampleRate,
                                  DecodedAudio& decoded)
{
    juce::MemoryOutputStream encoded;
    EncodeResult encodeResult;
    // An encoder failure is returned as it is; only a decoder failure is prefixed with the codec's
    // description.
    if (auto result = LossyEncoder::encode (choice, audio, sampleRate, {}, encoded, encodeResult); result.failed())
        return result;
    if (auto result = LossyDecoder::decodeMemory (encoded.getMemoryBlock(), decoded); result.failed())
        return juce::Result::fail ("decoding the " + LossyCodecs::describe (choice) + " encoding failed: " + result.getErrorMessage());
    return juce::Result::ok();
}
} // namespace krel
