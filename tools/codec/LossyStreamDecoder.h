#pragma once

#include "FfmpegHandles.h"
#include "FrameConverter.h"
#include "LossyCodec.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace krel
{
namespace ffmpeg { class LogCapture; }

// Decodes the first audio stream of anything FFmpeg reads, block by block, as FFmpeg's own player
// would (same decoders, same trimming of the encoder's delay and padding). Damage is a failure, never
// skipped: a decoder or demuxer error, a corrupt packet, a stream shorter than its container declares,
// named with the time where it was found. Memory stays the same whatever the length (beyond what the
// container's own index takes). One instance per thread; instances on different threads run at once.
class LossyStreamDecoder
{
public:
    LossyStreamDecoder();
    ~LossyStreamDecoder();
    LossyStreamDecoder (const LossyStreamDecoder&) = delete;
    LossyStreamDecoder& operator= (const LossyStreamDecoder&) = delete;

    // Opens the file and decodes its first samples. Fails with the reason: a file FFmpeg cannot open,
    // no audio stream, damage at its start. More than two channels decode (the caller decides).
    juce::Result open (const juce::File& file);
    juce::Result open (std::unique_ptr<juce::InputStream> input);

    // Only the container and the decoder, nothing decoded: enough for tags(), codecName() and whether
    // FFmpeg reads the file at all. read() is not available after it.
    juce::Result openHeader (const juce::File& file);

    // Up to `maxSamples` frames into `block` (resized if needed), planar float; `got` 0 at the end.
    // Damage, a stream cut short, a change of rate or channels: a failure naming the time.
    juce::Result read (juce::AudioBuffer<float>& block, int maxSamples, int& got);

    double sampleRate() const    { return rate; }
    int numChannels() const      { return (int) pending.size(); }
    const AudioTags& tags() const { return fileTags; }
    juce::String codecName() const;   // FFmpeg's name: "mp3", "aac", "opus", "vorbis", "flac", ...
    juce::int64 bitRate() const;      // bit/s as FFmpeg gives it for the stream or else the file; 0 when unknown

private:
    juce::Result openContainer (std::unique_ptr<juce::InputStream> input, ffmpeg::LogCapture& log);
    juce::Result decodeMore();
    juce::Result receive();
    juce::Result append (AVFrame& frame);
    void trimToPacketsEnd (AVFrame& frame) const;
    void notePacketSpan (const AVPacket& packet);
    juce::Result damaged (int errorCode, const juce::String& what = {}) const;
    juce::Result checkComplete();
    AudioTags readTags() const;

    std::unique_ptr<juce::InputStream> source;
    ffmpeg::Io io;                 // outlives the format context that reads through it
    ffmpeg::InputFormat format;
    ffmpeg::CodecContext codec;
    ffmpeg::Packet packet;
    ffmpeg::Frame frame;
    FrameConverter converter;
    AVStream* stream = nullptr;
    AudioTags fileTags;
    bool isMp4 = false;
    bool ended = false;
    int rate = 0;
    int64_t firstPacket = INT64_MAX, packetsEnd = INT64_MIN;
    juce::int64 frames = 0;                    // decoded so far: where damage is found
    std::vector<std::vector<float>> pending;   // decoded, not yet read
    size_t pendingStart = 0;
    juce::Result failure = juce::Result::ok();   // once open() or read() fails, read() fails alike
};
} // namespace krel
