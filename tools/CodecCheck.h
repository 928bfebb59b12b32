#pragma once

#include "RenderReport.h"
#include "codec/LossyDecoder.h"

namespace krel
{
// What a codec makes of a signal: its decoded true peak (BS.1770-4) against a ceiling, and its
// peaks for a picture. Any thread; allocates.
namespace CodecCheck
{
    // Measures audio that was already decoded (a lossy file as written).
    void measure (const DecodedAudio& decoded, double ceilingDb, CodecCheckResult& result);

    // Encodes `audio` in memory with `choice`, decodes it again and measures that.
    juce::Result run (const CodecChoice& choice, const juce::AudioBuffer<float>& audio, double sampleRate,
                      double ceilingDb, CodecCheckResult& result);
}
} // namespace krel
