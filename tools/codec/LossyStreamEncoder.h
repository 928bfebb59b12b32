#pragma once

#include "LossyCodec.h"
#include "PacketEncoder.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace krel
{
namespace ffmpeg { class StreamWriter; }

// Writes a complete lossy file (container and tags) as the signal comes, block by block: LAME's MP3,
// FFmpeg's AAC in M4A, libopus in Ogg, libvorbis in Ogg, through PacketEncoder. Memory stays the
// same whatever the length, but for the M4A index, which the container writes at the end (tens of
// bytes per frame of 1024 samples). One instance per thread; instances on different threads run at once.
class LossyStreamEncoder
{
public:
    LossyStreamEncoder();
    ~LossyStreamEncoder();
    LossyStreamEncoder (const LossyStreamEncoder&) = delete;
    LossyStreamEncoder& operator= (const LossyStreamEncoder&) = delete;

    // Starts the file in `out`, which must outlive the encoder and accept setPosition() back into what
    // was written (the MP3 and MP4 containers complete their headers last). Fails with the reason: a
    // codec missing from this FFmpeg, a bitrate, rate or channel count we or the encoder refuse, a write
    // that failed.
    juce::Result openFile (const CodecChoice& choice, int numChannels, double sampleRate, const AudioTags& tags,
                           juce::OutputStream& out);
    // Any block size; float at full scale 1.0, never clipped.
    juce::Result write (const float* const* channels, int numSamples);
    // Flushes the encoder and completes the file. Nothing may be written after it.
    juce::Result finish();

    int codedSampleRate() const   { return encoder.codedSampleRate(); }   // the rate in the file
    bool resampled() const        { return encoder.resampled(); }         // the codec could not take the input's rate

private:
    juce::Result writeFailure (const juce::String& what, int error) const;
    int writePacket (AVPacket& packet);
    AVStream* addCoverStream (const CoverArt& cover);   // nullptr without a cover the container takes
    int writeCover (AVStream& picture, const CoverArt& cover);

    CodecChoice choice;
    PacketEncoder encoder;
    std::unique_ptr<ffmpeg::StreamWriter> writer;   // outlives the muxer, which writes through it
    ffmpeg::OutputFormat muxer;
    AVStream* stream = nullptr;
    enum class State { closed, open, finished, failed } state = State::closed;
};
} // namespace krel
