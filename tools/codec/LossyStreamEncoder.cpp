/*
 * Writes a lossy audio file through FFmpeg's muxer. openFile() opens the PacketEncoder, creates
 * the codec's output container writing through a StreamWriter, and adds the audio stream with the
 * encoder's parameters, the tags and the cover, then writes the header. write() and finish() pass
 * each encoded packet to writePacket(), which moves its timestamps into the stream's time base
 * before muxing. `state` enforces the order of calls: only an open file accepts write() or
 * finish(), any failure leaves it failed, and finish() ends in finished.
 */
#include "LossyStreamEncoder.h"

#include "FfmpegIo.h"
#include "FfmpegLog.h"
#include "FlacPictureBlock.h"

#include <cstring>

namespace krel
{
namespace
{
// Only non-empty fields become keys, so an empty tag writes nothing; with flags 0 av_dict_set
// replaces a key already set.
void setTags (AVDictionary** metadata, const AudioTags& tags)
{
    const std::pair<const char*, const juce::String*> entries[] { { "title", &tags.title }, { "artist", &tags.artist },
                                                                  { "album", &tags.album }, { "track", &tags.track },
                                                                  { "date", &tags.date }, { "genre", &tags.genre },
                                                                  { "comment", &tags.comment } };
    for (auto& [key, value] : entries)
        if (value->isNotEmpty())
            av_dict_set (metadata, key, value->toRawUTF8(), 0);
}

// Ogg has no picture stream: its comments carry the cover as a base64 FLAC PICTURE block.
void setOggCover (AVDictionary** metadata, const CoverArt& cover)
{
    // Without a cover no METADATA_BLOCK_PICTURE key is added at all.
    if (cover.isEmpty())
        return;
    const auto body = FlacPictureBlock::bodyOf (cover);
    av_dict_set (metadata, "METADATA_BLOCK_PICTURE", juce::Base64::toBase64 (body.getData(), body.getSize()).toRawUTF8(), 0);
}

// Only PNG and JPEG have a picture codec; any other MIME type gives AV_CODEC_ID_NONE, and
// addCoverStream() then leaves the cover out.
AVCodecID pictureCodecOf (const CoverArt& cover)
{
    if (cover.mimeType == "image/png")   return AV_CODEC_ID_PNG;
    if (cover.mimeType == "image/jpeg")  return AV_CODEC_ID_MJPEG;
    return AV_CODEC_ID_NONE;
}
}

LossyStreamEncoder::LossyStreamEncoder() = default;
LossyStreamEncoder::~LossyStreamEncoder() = default;

juce::Result LossyStreamEncoder::openFile (const CodecChoice& c, int numChannels, double sampleRate, const AudioTags& tags,
                                           juce::OutputStream& out)
{
    ffmpeg::LogCapture log;
    choice = c;
    // Set before any step can fail, so every early return leaves the encoder refusing write() and
    // finish(); only the last step marks it open.
    state = State::failed;
    if (auto opened = encoder.open (choice, numChannels, sampleRate); opened.failed())
        return opened;

    const auto names = PacketEncoder::namesOf (choice.codec);
    writer = std::make_unique<ffmpeg::StreamWriter> (out);
    AVFormatContext* raw = nullptr;
    int error = avformat_alloc_output_context2 (&raw, nullptr, names.muxer, nullptr);
    // Reset before the error check, so the muxer owns whatever was allocated even on failure.
    muxer.reset (raw);
    // A success code with no context, or a writer without an AVIO context, is treated as out of
    // memory.
    if (error >= 0 && (raw == nullptr || writer->context() == nullptr))
        error = AVERROR (ENOMEM);
    if (error < 0)
        return juce::Result::fail (juce::String (names.title) + " could not set up the " + names.muxer + " container: "
                                   + ffmpeg::describeError (error, &log));
    muxer->pb = writer->context();
    // The custom I/O flag keeps FFmpeg from opening or closing `pb` itself; the writer stays its
    // owner.
    muxer->flags |= AVFMT_FLAG_CUSTOM_IO;

    stream = avformat_new_stream (muxer.get(), nullptr);
    if (stream == nullptr)
        return writeFailure ("could not write the header", AVERROR (ENOMEM));
    if ((error = avcodec_parameters_from_context (stream->codecpar, &encoder.context())) < 0)
        return writeFailure ("could not write the header", error);
    // The muxer may change this time base when the header is written, which is why writePacket()
    // rescales every packet.
    stream->time_base = encoder.context().time_base;
    // Ogg writes its comments from the stream's metadata, the others from the file's.
    const bool ogg = choice.codec == LossyCodec::opus || choice.codec == LossyCodec::vorbis;
    setTags (ogg ? &stream->metadata : &muxer->metadata, tags);
    if (ogg)
        setOggCover (&stream->metadata, tags.cover);
    // The cover stream must exist before avformat_write_header(), because the header fixes the set
    // of streams.
    AVStream* coverStream = ogg ? nullptr : addCoverStream (tags.cover);
    if ((error = avformat_write_header (muxer.get(), nullptr)) < 0)
        return writeFailure ("could not write the header", error);
    // The cover's single packet is written right after the header, ahead of any audio packet.
    if (coverStream != nullptr)
        if ((error = writeCover (*coverStream, tags.cover)) < 0)
            return writeFailure ("could not write the cover", error);
    state = State::open;
    return juce::Result::ok();
}

AVStream* LossyStreamEncoder::addCoverStream (const CoverArt& cover)
{
    // MP3 (an ID3 APIC frame) and M4A (a covr atom) take a picture as a stream of one packet.
    const auto codec = pictureCodecOf (cover);
    if (cover.isEmpty() || codec == AV_CODEC_ID_NONE)
        return nullptr;
    auto* picture = avformat_new_stream (muxer.get(), nullptr);
    if (picture == nullptr)
        return nullptr;
    picture->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    picture->codecpar->codec_id = codec;
    picture->codecpar->width = cover.width;
    picture->codecpar->height = cover.height;
    picture->disposition = AV_DISPOSITION_ATTACHED_PIC;
    picture->time_base = { 1, 90000 };
    av_dict_set (&picture->metadata, "comment", "Cover (front)", 0);
    return picture;
}

int LossyStreamEncoder::writeCover (AVStream& picture, const CoverArt& cover)
{
    ffmpeg::Packet packet (av_packet_alloc());
    if (packet == nullptr)
        return AVERROR (ENOMEM);
    // av_new_packet sizes the buffer to the image, and the copy below fills it.
    if (const int error = av_new_packet (packet.get(), (int) cover.data.getSize()); error < 0)
        return error;
    std::memcpy (packet->data, cover.data.getData(), cover.data.getSize());
    packet->stream_index = picture.index;
    packet->flags |= AV_PKT_FLAG_KEY;
    // A still picture is one key packet at time 0 in its own 1/90000 time base.
    packet->pts = packet->dts = 0;
    return av_interleaved_write_frame (muxer.get(), packet.get());
}

juce::Result LossyStreamEncoder::write (const float* const* channels, int numSamples)
{
    if (state != State::open)
        return juce::Result::fail ("the " + LossyCodecs::describe (choice) + " file is not open for writing");
    ffmpeg::LogCapture log;
    // Each packet the encoder hands to the callback goes to the muxer through writePacket(); a
    // negative code marks the file failed.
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
    // Marked failed before flushing, so a finish() that fails cannot be retried or followed by
    // writes.
    state = State::failed;
    if (const int error = encoder.finish ([this] (AVPacket& p) { return writePacket (p); }); error < 0)
        return writeFailure ("could not encode", error);
    if (const int error = av_write_trailer (muxer.get()); error < 0)
        return writeFailure ("could not complete the file", error);
    // Flushing pushes out the buffered bytes, so the checks below cover the whole file.
    avio_flush (writer->context());
    if (writer->failed() || writer->context()->error < 0)
        return writeFailure ("could not write the file", writer->context()->error);
    state = State::finished;
    return juce::Result::ok();
}

int LossyStreamEncoder::writePacket (AVPacket& packet)
{
    // For example, pts 48000 in a 1/48000 time base becomes 90000 in a 1/90000 one.
    av_packet_rescale_ts (&packet, encoder.context().time_base, stream->time_base);
    packet.stream_index = stream->index;
    return av_interleaved_write_frame (muxer.get(), &packet);
}

juce::Result LossyStreamEncoder::writeFailure (const juce::String& what, int error) const
{
    // When the output itself failed, that reason is reported instead of FFmpeg's error code;
    // otherwise the thread's captured FFmpeg log adds detail.
    const auto reason = writer != nullptr && writer->failed() ? juce::String ("writing to the output failed")
                                                              : ffmpeg::describeError (error, ffmpeg::LogCapture::current());
    return juce::Result::fail (what + " (" + LossyCodecs::describe (choice) + "): " + reason);
}
} // namespace krel
