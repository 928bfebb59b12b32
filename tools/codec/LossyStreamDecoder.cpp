#include "LossyStreamDecoder.h"

#include "FfmpegDecoder.h"
#include "FfmpegIo.h"
#include "FfmpegLog.h"
#include "LossyDecoder.h"
#include "OggTail.h"

#include <algorithm>
#include <cstring>

namespace krel
{
namespace
{
juce::String tag (const AVDictionary* format, const AVDictionary* stream, std::initializer_list<const char*> keys)
{
    // av_dict_get matches keys case-insensitively, so "TITLE" in a Vorbis comment is found too.
    for (const auto* dictionary : { format, stream })
        for (const auto* key : keys)
            if (const auto* entry = av_dict_get (dictionary, key, nullptr, 0); entry != nullptr && entry->value[0] != 0)
                return juce::String (juce::CharPointer_UTF8 (entry->value)).trim();
    return {};
}

// The picture types every tag format names by MIME type; others are not carried.
const char* coverMimeType (AVCodecID codec)
{
    switch (codec)
    {
        case AV_CODEC_ID_PNG:   return "image/png";
        case AV_CODEC_ID_MJPEG: return "image/jpeg";
        case AV_CODEC_ID_GIF:   return "image/gif";
        case AV_CODEC_ID_BMP:   return "image/bmp";
        default:                return nullptr;
    }
}

// Errors FFmpeg logged during the call in progress (each public call opens a capture).
int loggedErrors()
{
    const auto* capture = ffmpeg::LogCapture::current();
    return capture != nullptr ? capture->errorCount() : 0;
}
}

LossyStreamDecoder::LossyStreamDecoder() = default;
LossyStreamDecoder::~LossyStreamDecoder() = default;

juce::Result LossyStreamDecoder::open (const juce::File& file, int audioStream)
{
    auto input = std::make_unique<juce::FileInputStream> (file);
    if (input->failedToOpen())
        return juce::Result::fail ("cannot open " + file.getFullPathName() + ": " + input->getStatus().getErrorMessage());
    return open (std::move (input), audioStream);
}

juce::Result LossyStreamDecoder::open (std::unique_ptr<juce::InputStream> input, int audioStream)
{
    ffmpeg::LogCapture log;
    auto opened = openContainer (std::move (input), audioStream, log);
    if (opened.wasOk() && log.errorCount() > 0)
        opened = damaged (AVERROR_INVALIDDATA);
    // The first samples give the rate and channels as decoded (the header's may differ); a file
    // without any fails at its end saying so.
    while (opened.wasOk() && ! ended && (pending.empty() || pending.front().size() == pendingStart))
        opened = decodeMore();
    return failure = opened;
}

juce::Result LossyStreamDecoder::openHeader (const juce::File& file)
{
    auto input = std::make_unique<juce::FileInputStream> (file);
    if (input->failedToOpen())
        return juce::Result::fail ("cannot open " + file.getFullPathName() + ": " + input->getStatus().getErrorMessage());
    ffmpeg::LogCapture log;
    ended = true;
    if (auto opened = openContainer (std::move (input), 0, log); opened.failed())
        return opened;
    return log.errorCount() > 0 ? damaged (AVERROR_INVALIDDATA) : juce::Result::ok();
}

// Opens the container and the chosen audio stream's decoder.
juce::Result LossyStreamDecoder::openContainer (std::unique_ptr<juce::InputStream> input, int audioStream,
                                                ffmpeg::LogCapture& log)
{
    source = std::move (input);
    if (source->getTotalLength() == 0)
        return juce::Result::fail ("it is empty (0 bytes)");
    io = ffmpeg::openReader (*source);
    AVFormatContext* raw = avformat_alloc_context();
    if (io == nullptr || raw == nullptr)
    {
        avformat_free_context (raw);
        return juce::Result::fail ("out of memory");
    }
    // Probed apart from opening, so that a file FFmpeg does not know is told from one it knows but
    // cannot open (an MP4 cut before its index, an Ogg file cut inside its headers).
    const AVInputFormat* probed = nullptr;
    if (av_probe_input_buffer2 (io.get(), &probed, "", nullptr, 0, 0) < 0 || probed == nullptr)
    {
        avformat_free_context (raw);
        return juce::Result::fail ("not an audio file: not WAV, AIFF, FLAC or another format FFmpeg reads");
    }
    raw->pb = io.get();
    if (const int opened = avformat_open_input (&raw, nullptr, probed, nullptr); opened < 0)
        return juce::Result::fail ("damaged or cut short: FFmpeg takes it for " + juce::String (probed->long_name)
                                   + " but cannot open it: " + ffmpeg::describeError (opened, &log));
    format.reset (raw);

    // Opening may read ahead (Ogg scans for its length) and probing decodes a little with FFmpeg's
    // default leniency: the decoding below meets any damage again, where it is, and judges it.
    log.pause (true);
    const int found = avformat_find_stream_info (format.get(), nullptr);
    log.pause (false);
    log.clear();
    if (found < 0)
        return juce::Result::fail ("FFmpeg cannot read its streams: " + ffmpeg::describeError (found));

    const AVCodec* decoder = nullptr;
    if (auto chosen = chooseStream (audioStream, decoder); chosen.failed())
        return chosen;
    isMp4 = std::strcmp (format->iformat->name, "mov,mp4,m4a,3gp,3g2,mj2") == 0;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (format->streams[i] != stream)
            format->streams[i]->discard = AVDISCARD_ALL;
    fileTags = readTags();

    if (const int opened = ffmpeg::openDecoder (*decoder, *stream->codecpar, stream->time_base, ffmpeg::GaplessTrimming::trim, codec); opened < 0)
        return juce::Result::fail ("FFmpeg cannot open its " + juce::String (decoder->name) + " decoder: "
                                   + ffmpeg::describeError (opened, &log));
    packet.reset (av_packet_alloc());
    frame.reset (av_frame_alloc());
    if (packet == nullptr || frame == nullptr)
        return juce::Result::fail ("out of memory");
    return juce::Result::ok();
}

// The stream asked for, or FFmpeg's pick; and how it stands among the file's audio streams.
juce::Result LossyStreamDecoder::chooseStream (int audioStream, const AVCodec*& decoder)
{
    std::vector<int> audio;
    juce::StringArray others;
    for (unsigned i = 0; i < format->nb_streams; ++i)
    {
        const auto type = format->streams[i]->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_AUDIO)
            audio.push_back ((int) i);
        else
            others.addIfNotAlreadyThere (av_get_media_type_string (type) != nullptr ? av_get_media_type_string (type) : "unknown");
    }
    if (audio.empty())
        return juce::Result::fail ("no audio stream in it"
                                   + (others.isEmpty() ? juce::String() : " (only " + others.joinIntoString (", ") + ")"));

    const int count = (int) audio.size();
    int index = -1;
    if (audioStream > count)
        return juce::Result::fail ("--audio-stream " + juce::String (audioStream) + ": it has " + juce::String (count)
                                   + (count == 1 ? " audio stream" : " audio streams"));
    if (audioStream > 0)
    {
        index = audio[(size_t) audioStream - 1];
        decoder = avcodec_find_decoder (format->streams[index]->codecpar->codec_id);
    }
    else
        index = av_find_best_stream (format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);

    if (index < 0 || decoder == nullptr)
    {
        const auto* parameters = format->streams[index >= 0 ? index : audio.front()]->codecpar;
        return juce::Result::fail ("FFmpeg has no decoder for its audio (" + juce::String (avcodec_get_name (parameters->codec_id)) + ")");
    }
    stream = format->streams[index];

    choice.number = (int) (std::find (audio.begin(), audio.end(), index) - audio.begin()) + 1;
    choice.count = count;
    const int channels = stream->codecpar->ch_layout.nb_channels;
    choice.description = juce::String (avcodec_get_name (stream->codecpar->codec_id)) + ", " + juce::String (channels)
                         + (channels == 1 ? " channel" : " channels");
    // "und" is the MP4 muxer's "no language".
    for (const char* key : { "language", "title" })
        if (const auto* entry = av_dict_get (stream->metadata, key, nullptr, 0);
            entry != nullptr && entry->value[0] != 0 && std::strcmp (entry->value, "und") != 0)
            choice.description << ", " << key << " " << (std::strcmp (key, "title") == 0 ? "\"" : "")
                               << juce::String (juce::CharPointer_UTF8 (entry->value))
                               << (std::strcmp (key, "title") == 0 ? "\"" : "");
    return juce::Result::ok();
}

juce::Result LossyStreamDecoder::read (juce::AudioBuffer<float>& block, int maxSamples, int& got)
{
    got = 0;
    if (format == nullptr || pending.empty())
        return failure.failed() ? failure : juce::Result::fail ("the decoder is not open");
    ffmpeg::LogCapture log;
    if (block.getNumChannels() != numChannels() || block.getNumSamples() < maxSamples)
        block.setSize (numChannels(), maxSamples, false, false, true);

    while (got < maxSamples)
    {
        const auto available = pending.front().size() - pendingStart;
        if (available == 0)
        {
            if (failure.failed())
                return failure;
            if (ended)
                break;
            // Samples decoded before a failure are still given; the failure comes after them.
            failure = decodeMore();
            continue;
        }
        const int n = (int) std::min<size_t> (available, (size_t) (maxSamples - got));
        for (size_t ch = 0; ch < pending.size(); ++ch)
            block.copyFrom ((int) ch, got, pending[ch].data() + pendingStart, n);
        pendingStart += (size_t) n;
        got += n;
    }
    return juce::Result::ok();
}

// Reads packets until the decoder gives samples, or to the end, where it checks the whole.
juce::Result LossyStreamDecoder::decodeMore()
{
    for (auto& channel : pending)
        channel.clear();
    pendingStart = 0;

    while (! ended && (pending.empty() || pending.front().empty()))
    {
        const int read = av_read_frame (format.get(), packet.get());
        if (read == AVERROR_EOF)
        {
            ended = true;
            if (const int sent = avcodec_send_packet (codec.get(), nullptr); sent < 0)
                return damaged (sent);
            if (auto received = receive(); received.failed())
                return received;
            return checkComplete();
        }
        if (read < 0)
            return avio_feof (format->pb) ? endedEarly ("the file ends inside a packet") : damaged (read);
        if (loggedErrors() > 0)
            return damaged (AVERROR_INVALIDDATA);
        if (packet->stream_index != stream->index)
        {
            av_packet_unref (packet.get());
            continue;
        }
        notePacketSpan (*packet);
        // Damage in the packet the file ends with is the file cut inside it.
        const bool lastInFile = reachesEndOfFile (*packet);
        if ((packet->flags & AV_PKT_FLAG_CORRUPT) != 0)
            return lastInFile ? endedEarly ("its last packet runs past the end of the file")
                              : damaged (AVERROR_INVALIDDATA, "a corrupt packet");
        const int sent = avcodec_send_packet (codec.get(), packet.get());
        av_packet_unref (packet.get());
        if (sent < 0)
            return lastInFile ? endedEarly ("its last packet does not decode: " + ffmpeg::describeError (sent, ffmpeg::LogCapture::current()))
                              : damaged (sent);
        if (auto received = receive(); received.failed())
            return lastInFile ? endedEarly ("its last packet does not decode") : received;
    }
    return juce::Result::ok();
}

juce::Result LossyStreamDecoder::receive()
{
    for (;;)
    {
        const int got = avcodec_receive_frame (codec.get(), frame.get());
        if (got == AVERROR (EAGAIN) || got == AVERROR_EOF)
            return loggedErrors() > 0 ? damaged (AVERROR_INVALIDDATA) : juce::Result::ok();
        if (got < 0)
            return damaged (got);
        if ((frame->flags & AV_FRAME_FLAG_CORRUPT) != 0 || frame->decode_error_flags != 0)
            return damaged (AVERROR_INVALIDDATA, "a corrupt frame");
        trimToPacketsEnd (*frame);
        auto appended = append (*frame);
        av_frame_unref (frame.get());
        if (appended.failed())
            return appended;
    }
}

// Converts a frame to planar float at its own rate and layout and queues it for read().
juce::Result LossyStreamDecoder::append (AVFrame& f)
{
    if (rate == 0)
    {
        rate = f.sample_rate;
        pending.resize ((size_t) f.ch_layout.nb_channels);
    }
    if (f.sample_rate != rate || f.ch_layout.nb_channels != numChannels())
        return juce::Result::fail ("changes its sample rate or channels at " + LossyDecoder::formatTime ((double) frames / rate));
    if (f.nb_samples <= 0)
        return juce::Result::ok();
    const auto start = pending.front().size(), n = (size_t) f.nb_samples;
    std::vector<float*> out (pending.size());
    for (size_t ch = 0; ch < pending.size(); ++ch)
    {
        pending[ch].resize (start + n);
        out[ch] = pending[ch].data() + start;
    }
    if (! converter.convert (f, out.data()))
        return juce::Result::fail ("cannot convert its samples");
    frames += (juce::int64) n;
    return juce::Result::ok();
}

// An MP4's edit list ends the audio where its last packet ends, but FFmpeg 5.1's decoding keeps the
// AAC encoder's padding of the last frame: drop what lies beyond. (Only there: other demuxers' frame
// times do not follow their packets' this way, and they trim their ends themselves.)
void LossyStreamDecoder::trimToPacketsEnd (AVFrame& f) const
{
    if (! isMp4 || f.pts == AV_NOPTS_VALUE || packetsEnd <= firstPacket || f.sample_rate <= 0)
        return;
    const AVRational samples { 1, f.sample_rate };
    const auto end = av_rescale_q (packetsEnd, stream->time_base, samples);
    const auto start = av_rescale_q (f.pts, stream->time_base, samples);
    if (start + f.nb_samples > end)
        f.nb_samples = (int) std::clamp<int64_t> (end - start, 0, f.nb_samples);
}

void LossyStreamDecoder::notePacketSpan (const AVPacket& p)
{
    const auto start = p.pts != AV_NOPTS_VALUE ? p.pts : p.dts;
    if (start == AV_NOPTS_VALUE)
        return;
    firstPacket = std::min (firstPacket, start);
    packetsEnd = std::max (packetsEnd, start + std::max<int64_t> (0, p.duration));
}

juce::Result LossyStreamDecoder::damaged (int errorCode, const juce::String& what) const
{
    const double seconds = rate > 0 ? (double) frames / rate : 0.0;
    return juce::Result::fail ("damaged at " + LossyDecoder::formatTime (seconds) + ": "
                               + (what.isNotEmpty() ? what : ffmpeg::describeError (errorCode, ffmpeg::LogCapture::current())));
}

// A stream that ends before the length its container declares was cut short (a raw MP3 without
// its encoder's Xing/Info frame declares nothing, so a cut there at a frame boundary goes unseen).
juce::Result LossyStreamDecoder::checkComplete()
{
    if (rate == 0)
        return juce::Result::fail ("no audio could be decoded from it");
    if (std::strcmp (format->iformat->name, "ogg") == 0)
        if (auto tail = ogg_tail::check (*source); tail.failed())
            return endedEarly (tail.getErrorMessage());
    // The packets' span, before the decoder trims delay and padding, against the container's length.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0 && packetsEnd > firstPacket
        && format->duration_estimation_method == AVFMT_DURATION_FROM_STREAM)
    {
        if (packetsEnd - firstPacket + 1 < stream->duration)
            return endedEarly ("the file declares " + LossyDecoder::formatTime (av_q2d (stream->time_base) * (double) stream->duration));
    }
    return juce::Result::ok();
}

// The file ends before its audio does: "cut short at 1:23.456: <what>".
juce::Result LossyStreamDecoder::endedEarly (const juce::String& what)
{
    cutShort = true;
    return juce::Result::fail ("cut short at " + LossyDecoder::formatTime (rate > 0 ? (double) frames / rate : 0.0) + ": " + what);
}

bool LossyStreamDecoder::reachesEndOfFile (const AVPacket& p) const
{
    const auto length = source->getTotalLength();
    return p.pos >= 0 && length > 0 && p.pos + p.size >= length;
}

// The container's and the stream's tags, and the first attached picture (an ID3 APIC, a FLAC or Ogg
// PICTURE, an MP4 cover), which FFmpeg reads with the header.
AudioTags LossyStreamDecoder::readTags() const
{
    const auto* f = format->metadata;
    const auto* s = stream->metadata;
    AudioTags tags;
    tags.title = tag (f, s, { "title" });
    tags.artist = tag (f, s, { "artist" });
    tags.album = tag (f, s, { "album" });
    tags.track = tag (f, s, { "track", "tracknumber" });
    tags.date = tag (f, s, { "date", "year" });
    tags.genre = tag (f, s, { "genre" });
    tags.comment = tag (f, s, { "comment", "description" });

    for (unsigned i = 0; i < format->nb_streams && tags.cover.isEmpty(); ++i)
    {
        const auto* candidate = format->streams[i];
        const auto& picture = candidate->attached_pic;
        const auto mimeType = coverMimeType (candidate->codecpar->codec_id);
        if ((candidate->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0 || picture.data == nullptr || picture.size <= 0
            || mimeType == nullptr)
            continue;
        tags.cover.data = juce::MemoryBlock (picture.data, (size_t) picture.size);
        tags.cover.mimeType = mimeType;
        tags.cover.width = candidate->codecpar->width;
        tags.cover.height = candidate->codecpar->height;
    }
    return tags;
}

juce::String LossyStreamDecoder::codecName() const
{
    return stream != nullptr ? juce::String (avcodec_get_name (stream->codecpar->codec_id)) : juce::String();
}

juce::int64 LossyStreamDecoder::bitRate() const
{
    if (stream == nullptr)
        return 0;
    return stream->codecpar->bit_rate > 0 ? stream->codecpar->bit_rate : std::max<int64_t> (0, format->bit_rate);
}
} // namespace krel
