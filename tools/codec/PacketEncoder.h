#pragma once

#include "FfmpegHandles.h"
#include "LossyCodec.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

namespace krel
{
// A codec's FFmpeg encoder, opened and fed: the one set-up that the file writer and the round trip
// share, so that both code the same packets from the same input. LAME for MP3, FFmpeg's AAC, libopus,
// libvorbis; samples reach the encoder as float, never clipped. Where the codec cannot take the rate
// (Opus: 48 kHz only; MP3: 32, 44.1 and 48 kHz; AAC: its own list) the signal is resampled with
// libswresample's SoX engine to the nearest rate it takes. The input reaches the converter in blocks
// of a fixed length (memory stays bounded whatever the caller writes at once) and the encoder in its
// own frames, so the packets do not depend on how the caller splits its input. One thread at a time.
class PacketEncoder
{
public:
    // Takes each packet as the encoder gives it (its time base is the coded rate's samples); a
    // negative FFmpeg error code stops the encoding.
    using PacketSink = std::function<int (AVPacket&)>;

    PacketEncoder();
    ~PacketEncoder();
    PacketEncoder (const PacketEncoder&) = delete;
    PacketEncoder& operator= (const PacketEncoder&) = delete;

    // Fails naming the codec: a channel count, rate or bitrate it refuses, an encoder this FFmpeg
    // lacks. The caller holds an ffmpeg::LogCapture, whose errors the message may quote.
    juce::Result open (const CodecChoice& choice, int numChannels, double sampleRate);

    // Both return 0 or the FFmpeg error code that stopped them (the sink's own included).
    int write (const float* const* channels, int numSamples, const PacketSink& sink);
    int finish (const PacketSink& sink);   // flushes the converter and the encoder

    const AVCodecContext& context() const { return *codec; }
    int codedSampleRate() const           { return codec != nullptr ? codec->sample_rate : 0; }
    bool resampled() const                { return isResampled; }
    juce::int64 codedSamples() const      { return samplesSent; }   // sent to the encoder so far, at the coded rate

    // The rate a codec's stream will have for an input at `sampleRate`.
    static int codedSampleRate (LossyCodec codec, double sampleRate);

    // FFmpeg's names for the codec's encoder and container format, and ours for messages.
    struct Names
    {
        const char* encoder;
        const char* muxer;
        const char* title;
    };
    static Names namesOf (LossyCodec codec);

private:
    int convertBlock (int numSamples);
    int convert (const uint8_t* const* in, int numSamples);
    int encodeQueued (bool final, const PacketSink& sink);
    int send (const AVFrame* frame, const PacketSink& sink);

    ffmpeg::CodecContext codec;
    ffmpeg::Swr converter;
    ffmpeg::Fifo fifo;
    ffmpeg::Packet packet;
    juce::AudioBuffer<float> inputBlock;   // the caller's samples, gathered into the converter's blocks
    int inputFill = 0;
    juce::int64 samplesSent = 0;
    bool isResampled = false;
};
} // namespace krel
