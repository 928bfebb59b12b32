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

// Encodes a whole signal into a complete lossy file (container and tags) with FFmpeg's encoders:
// LAME for MP3, FFmpeg's AAC in M4A, libopus in Ogg, libvorbis in Ogg. Samples reach the encoder as
// float, never clipped. Stateless: any number of threads may encode at once; allocates freely.
class LossyEncoder
{
public:
    // `audio`: 1 or 2 channels at `sampleRate`, full scale 1.0. Where the codec cannot take the rate
    // (Opus: 48 kHz only; MP3: 32, 44.1 and 48 kHz; AAC: its own list) the signal is resampled with
    // libswresample's SoX engine to the nearest rate it takes, and `result` says so. `out` must accept
    // setPosition() back into what was written (the MP3 and MP4 muxers complete their headers last).
    // Fails with the reason: a codec missing from this FFmpeg, a bitrate we or the encoder refuse, a
    // write that failed.
    static juce::Result encode (const CodecChoice& choice, const juce::AudioBuffer<float>& audio, double sampleRate,
                                const AudioTags& tags, juce::OutputStream& out, EncodeResult& result);

    // The rate a codec's file will have for an input at `sampleRate`.
    static int codedSampleRate (LossyCodec codec, double sampleRate);
};
} // namespace krel
