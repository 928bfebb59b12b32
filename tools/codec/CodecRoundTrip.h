#pragma once

#include "LossyDecoder.h"
#include "LossyEncoder.h"

namespace krel
{
// What a listener's player plays from a lossy file: the signal encoded in memory and decoded again,
// at the file's rate (48 kHz for Opus), with the encoder's delay and padding removed. Stateless: any
// number of threads at once; holds the whole encoded file in memory while it runs.
class CodecRoundTrip
{
public:
    static juce::Result run (const CodecChoice& choice, const juce::AudioBuffer<float>& audio, double sampleRate,
                             DecodedAudio& decoded);
};
} // namespace krel
