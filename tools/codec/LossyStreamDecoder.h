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

// Decodes one audio stream of anything FFmpeg reads (the one FFmpeg's player picks, or the one asked
// for), block by block, as FFmpeg's own player would (same decoders, same trimming of the encoder's
// delay and padding). Damage is a failure, never skipped: a decoder or demuxer error, a corrupt
// packet, a stream shorter than its container declares, named with the time where it was found;
// endsEarly() tells the file ending before its audio does from damage with more file after it. Memory stays the same whatever the length (beyond what the
// container's own index takes). One instance per thread; instances on different threads run at once.
class LossyStreamDecoder
{
public:
    LossyStreamDecoder();
    ~LossyStreamDecoder();
    LossyStreamDecoder (const LossyStreamDecoder&) = delete;
    LossyStreamDecoder& operator= (const LossyStreamDecoder&) = delete;

    // Opens the file and decodes its first samples. `audioStream` counts the file's audio streams from
    // 1; 0 takes the one FFmpeg's player would. Fails with the reason: an empty file, one FFmpeg cannot
    // open, no audio stream, no such stream, damage at its start. More than two channels decode (the
    // caller decides).
    juce::Result open (const juce::File& file, int audioStream = 0);
    juce::Result open (std::unique_ptr<juce::InputStream> input, int audioStream = 0);

    // Only the container and the decoder, nothing decoded: enough for tags(), codecName() and whether
    // FFmpeg reads the file at all. read() is not available after it.
    juce::Result openHeader (const juce::File& file);

    // Up to `maxSamples` frames into `block` (resized if needed), planar float; `got` 0 at the end.
    // Damage, a stream cut short, a change of rate or channels: a failure naming the time, after the
    // samples decoded before it (`got` counts those given in the failing call too).
    juce::Result read (juce::AudioBuffer<float>& block, int maxSamples, int& got);

    // After a failure: whether it was the file ending before its audio (a last packet or page cut
    // off, fewer packets than the container declares), not damage with more of the file after it.
    bool endsEarly() const       { return failure.failed() && cutShort; }

    // The stream decoded: its place among the file's audio streams (from 1) and how many there are.
    struct StreamChoice
    {
        int number = 0, count = 0;
        juce::String description;   // aac, 2 channels, language eng, title "Commentary"
    };
    const StreamChoice& streamChoice() const   { return choice; }

    double sampleRate() const    { return rate; }
    int numChannels() const      { return (int) pending.size(); }
    const AudioTags& tags() const { return fileTags; }
    juce::String codecName() const;   // FFmpeg's name: "mp3", "aac", "opus", "vorbis", "flac", ...
    juce::int64 bitRate() const;      // bit/s as FFmpeg gives it for the stream or else the file; 0 when unknown

private:
    juce::Result openContainer (std::unique_ptr<juce::InputStream> input, int audioStream, ffmpeg::LogCapture& log);
    juce::Result chooseStream (int audioStream, const AVCodec*& decoder);
    juce::Result endedEarly (const juce::String& what);
    bool reachesEndOfFile (const AVPacket& packet) const;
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
    StreamChoice choice;
    bool isMp4 = false;
    bool ended = false;
    bool cutShort = false;
    int rate = 0;
    int64_t firstPacket = INT64_MAX, packetsEnd = INT64_MIN;
    juce::int64 frames = 0;                    // decoded so far: where damage is found
    std::vector<std::vector<float>> pending;   // decoded, not yet read
    size_t pendingStart = 0;
    juce::Result failure = juce::Result::ok();   // once open() or read() fails, read() fails alike
};
} // namespace krel
