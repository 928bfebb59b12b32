#include "LossyStreamEncoder.h"

#include "FfmpegIo.h"
#include "FfmpegLog.h"

namespace krel
{
namespace
{
void setTags (AVDictionary** metadata, const AudioTags& tags)
{
    const std::pair<const char*, const juce::String*> entries[] { { "title", &tags.title }, { "artist", &tags.artist },
                                                                  { "album", &tags.album }, { "track", &tags.track },
                                                                  { "date", &tags.date } };
    for (auto& [key, value] : entries)
        if (value->isNotEmpty())
            av_dict_set (metadata, key, value->toRawUTF8(), 0);
}
}

LossyStreamEncoder::LossyStreamEncoder() = default;
LossyStreamEncoder::~LossyStreamEncoder() = default;

juce::Result LossyStreamEncoder::openFile (const CodecChoice& c, int numChannels, double sampleRate, const AudioTags& tags,
                                           juce::OutputStream& out)
{
    ffmpeg::LogCapture log;
    choice = c;
    state = State::failed;
    if (auto opened = encoder.open (choice, numChannels, sampleRate); opened.failed())
        return opened;

    const auto names = PacketEncoder::namesOf (choice.codec);
    writer = std::make_unique<ffmpeg::StreamWriter> (out);
    AVFormatContext* raw = nullptr;
    int error = avformat_alloc_output_context2 (&raw, nullptr, names.muxer, nullptr);
    muxer.reset (raw);
    if (error >= 0 && (raw == nullptr || writer->context() == nullptr))
        error = AVERROR (ENOMEM);
    if (error < 0)
        return juce::Result::fail (juce::String (names.title) + " could not set up the " + names.muxer + " container: "
                                   + ffmpeg::describeError (error, &log));
    muxer->pb = writer->context();
    muxer->flags |= AVFMT_FLAG_CUSTOM_IO;

    stream = avformat_new_stream (muxer.get(), nullptr);
    if (stream == nullptr)
        return writeFailure ("could not write the header", AVERROR (ENOMEM));
    if ((error = avcodec_parameters_from_context (stream->codecpar, &encoder.context())) < 0)
        return writeFailure ("could not write the header", error);
    stream->time_base = encoder.context().time_base;
    // Ogg writes its comments from the stream's metadata, the others from the file's.
    setTags (choice.codec == LossyCodec::opus || choice.codec == LossyCodec::vorbis ? &stream->metadata : &muxer->metadata, tags);
    if ((error = avformat_write_header (muxer.get(), nullptr)) < 0)
        return writeFailure ("could not write the header", error);
    state = State::open;
    return juce::Result::ok();
}

juce::Result LossyStreamEncoder::write (const float* const* channels, int numSamples)
{
    if (state != State::open)
        return juce::Result::fail ("the " + LossyCodecs::describe (choice) + " file is not open for writing");
    ffmpeg::LogCapture log;
    if (const int error = encoder.write (channels, numSamples, [this] (AVPacket& p) { return writePacket (p); }); error < 0)
    {
        state = State::failed;
        return writeFailure ("could not encode", error);
    }
    return juce::Result::ok();
}

juce::Result LossyStreamEncoder::finish()
{
    if (state != State::open)
        return juce::Result::fail ("the " + LossyCodecs::describe (choice) + " file is not open for writing");
    ffmpeg::LogCapture log;
    state = State::failed;
    if (const int error = encoder.finish ([this] (AVPacket& p) { return writePacket (p); }); error < 0)
        return writeFailure ("could not encode", error);
    if (const int error = av_write_trailer (muxer.get()); error < 0)
        return writeFailure ("could not complete the file", error);
    avio_flush (writer->context());
    if (writer->failed() || writer->context()->error < 0)
        return writeFailure ("could not write the file", writer->context()->error);
    state = State::finished;
    return juce::Result::ok();
}

int LossyStreamEncoder::writePacket (AVPacket& packet)
{
    av_packet_rescale_ts (&packet, encoder.context().time_base, stream->time_base);
    packet.stream_index = stream->index;
    return av_interleaved_write_frame (muxer.get(), &packet);
}

juce::Result LossyStreamEncoder::writeFailure (const juce::String& what, int error) const
{
    const auto reason = writer != nullptr && writer->failed() ? juce::String ("writing to the output failed")
                                                              : ffmpeg::describeError (error, ffmpeg::LogCapture::current());
    return juce::Result::fail (what + " (" + LossyCodecs::describe (choice) + "): " + reason);
}
} // namespace krel
