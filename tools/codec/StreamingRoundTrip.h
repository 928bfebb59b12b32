#pragma once

#include "FrameConverter.h"
#include "PacketEncoder.h"

#include <functional>
#include <vector>

namespace krel
{
// What a player decodes from a lossy file, as the signal comes and without writing the file: the
// encoder's packets (PacketEncoder, the file writer's own set-up) go straight into the FFmpeg decoder
// a player of the file uses. Its samples are those LossyDecoder decodes from LossyStreamEncoder's
// file of the same input, bit for bit, once the priming is removed. Memory stays the same whatever
// the length. One instance per thread; instances on different threads run at once.
class StreamingRoundTrip
{
public:
    // Decoded audio, planar float at the coded rate, as it comes out of the decoder.
    using DecodedSink = std::function<void (const float* const* channels, int numChannels, int numSamples)>;

    StreamingRoundTrip();
    ~StreamingRoundTrip();
    StreamingRoundTrip (const StreamingRoundTrip&) = delete;
    StreamingRoundTrip& operator= (const StreamingRoundTrip&) = delete;

    // Fails as LossyStreamEncoder::openFile does, or when this FFmpeg cannot decode the codec.
    juce::Result open (const CodecChoice& choice, int numChannels, double sampleRate, DecodedSink sink);
    juce::Result write (const float* const* channels, int numSamples);   // any block size
    juce::Result finish();                                              // flushes encoder and decoder

    int codedSampleRate() const   { return encoder.codedSampleRate(); }

    // Decoded samples before the one that lines up with the first input sample: the encoder's delay
    // at the coded rate, as the container records it for gapless trimming (LAME's 1105, AAC's 1024,
    // Opus's pre-skip), less what the decoder drops by itself (Vorbis gives nothing for its first
    // packet). The stream delivered is untrimmed: it holds the priming and the end's padding, as a
    // decoder that ignores gapless trimming plays it (FFmpeg's with the skip_manual flag). Known once
    // the sink has had samples (after finish() at the latest).
    juce::int64 primingSamples() const   { return priming; }

    // Samples that went into the encoder, at the coded rate: what a gapless player plays of the
    // stream, from primingSamples() on.
    juce::int64 codedSamples() const   { return encoder.codedSamples(); }

private:
    int decodePacket (AVPacket* packet);   // null: the end
    juce::Result failure (const juce::String& what, int error) const;

    CodecChoice choice;
    PacketEncoder encoder;
    ffmpeg::CodecContext decoder;
    ffmpeg::Frame frame;
    FrameConverter converter;
    DecodedSink sink;
    std::vector<std::vector<float>> decoded;   // one frame's worth
    juce::int64 priming = 0;
    bool hadOutput = false;
    enum class State { closed, open, finished, failed } state = State::closed;
};
} // namespace krel
