#pragma once

#include "LossyCodec.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace krel
{
struct EncodeResult
{
    int codedSampleRate = 0;   // the rate in the file
    bool resampled = false;    // true when the codec could not take the input's rate
};

// A whole signal in memory into a complete lossy file, through LossyStreamEncoder (which see for the
// codecs, the resampling and the failures). Stateless: any number of threads may encode at once.
class LossyEncoder
{
public:
    // `audio`: 1 or 2 channels at `sampleRate`, full scale 1.0. `out` must accept setPosition() back
    // into what was written.
    static juce::Result encode (const CodecChoice& choice, const juce::AudioBuffer<float>& audio, double sampleRate,
                                const AudioTags& tags, juce::OutputStream& out, EncodeResult& result);

    // The rate a codec's file will have for an input at `sampleRate`.
    static int codedSampleRate (LossyCodec codec, double sampleRate);
};
} // namespace krel
