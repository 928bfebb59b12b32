#include "LossyDecoder.h"

#include "FfmpegHandles.h"
#include "FfmpegIo.h"
#include "FfmpegLog.h"
#include "OggTail.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

class Decoding
{
public:
    explicit Decoding (juce::InputStream& input) : source (input) {}
    ~Decoding() { av_channel_layout_uninit (&swrLayout); }
    Decoding (const Decoding&) = delete;
    Decoding& operator= (const Decoding&) = delete;

    juce::Result run (DecodedAudio& decoded)
    {
        if (auto opened = open(); opened.failed())
            return opened;

        ffmpeg::Packet packet (av_packet_alloc());
        frame.reset (av_frame_alloc());
        if (packet == nullptr || frame == nullptr)
            return juce::Result::fail ("out of memory");

        for (;;)
        {
            const int read = av_read_frame (format.get(), packet.get());
            if (read == AVERROR_EOF)
                break;
            if (read < 0)
                return damaged (read);
            if (log.errorCount() > 0)
                return damaged (AVERROR_INVALIDDATA);
            if (packet->stream_index != stream->index)
            {
                av_packet_unref (packet.get());
                continue;
            }
            notePacketSpan (*packet);
            if ((packet->flags & AV_PKT_FLAG_CORRUPT) != 0)
                return damaged (AVERROR_INVALIDDATA, "a corrupt packet");
            const int sent = avcodec_send_packet (codec.get(), packet.get());
            av_packet_unref (packet.get());
            if (sent < 0)
                return damaged (sent);
            if (auto received = receive(); received.failed())
                return received;
        }
        if (const int sent = avcodec_send_packet (codec.get(), nullptr); sent < 0)
            return damaged (sent);
        if (auto received = receive(); received.failed())
            return received;
        if (auto complete = checkComplete(); complete.failed())
            return complete;

        decoded.sampleRate = rate;
        decoded.codecName = avcodec_get_name (stream->codecpar->codec_id);
        decoded.bitRate = stream->codecpar->bit_rate > 0 ? stream->codecpar->bit_rate : std::max<int64_t> (0, format->bit_rate);
        decoded.tags = readTags();
        decoded.audio.setSize ((int) channels.size(), (int) frames);
        for (size_t ch = 0; ch < channels.size(); ++ch)
            decoded.audio.copyFrom ((int) ch, 0, channels[ch].data(), (int) frames);
        return juce::Result::ok();
    }

    // Opens the container and the first audio stream's decoder.
    juce::Result open()
    {
        io = ffmpeg::openReader (source);
        AVFormatContext* raw = avformat_alloc_context();
        if (io == nullptr || raw == nullptr)
        {
            avformat_free_context (raw);
            return juce::Result::fail ("out of memory");
        }
        raw->pb = io.get();
        if (const int opened = avformat_open_input (&raw, nullptr, nullptr, nullptr); opened < 0)
            return juce::Result::fail ("not a file FFmpeg reads: " + ffmpeg::describeError (opened, &log));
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
        const int index = av_find_best_stream (format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (index == AVERROR_STREAM_NOT_FOUND)
            return juce::Result::fail ("no audio stream in it");
        if (index < 0 || decoder == nullptr)
            return juce::Result::fail ("FFmpeg has no decoder for its audio ("
                                       + juce::String (avcodec_get_name (format->streams[std::max (0, index)]->codecpar->codec_id)) + ")");
        stream = format->streams[index];
        isMp4 = std::strcmp (format->iformat->name, "mov,mp4,m4a,3gp,3g2,mj2") == 0;
        for (unsigned i = 0; i < format->nb_streams; ++i)
            if ((int) i != index)
                format->streams[i]->discard = AVDISCARD_ALL;

        codec.reset (avcodec_alloc_context3 (decoder));
        if (codec == nullptr || avcodec_parameters_to_context (codec.get(), stream->codecpar) < 0)
            return juce::Result::fail ("out of memory");
        codec->pkt_timebase = stream->time_base;
        codec->err_recognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_EXPLODE;
        codec->thread_count = 1;   // errors are logged on this thread, where the capture is
        if (const int opened = avcodec_open2 (codec.get(), decoder, nullptr); opened < 0)
            return juce::Result::fail ("FFmpeg cannot open its " + juce::String (decoder->name) + " decoder: "
                                       + ffmpeg::describeError (opened, &log));
        if (log.errorCount() > 0)
            return damaged (AVERROR_INVALIDDATA);
        return juce::Result::ok();
    }

private:
    juce::Result receive()
    {
        for (;;)
        {
            const int got = avcodec_receive_frame (codec.get(), frame.get());
            if (got == AVERROR (EAGAIN) || got == AVERROR_EOF)
                return log.errorCount() > 0 ? damaged (AVERROR_INVALIDDATA) : juce::Result::ok();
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

    // Converts a frame to planar float at its own rate and layout and appends it.
    juce::Result append (const AVFrame& f)
    {
        if (rate == 0)
        {
            rate = f.sample_rate;
            channels.resize ((size_t) f.ch_layout.nb_channels);
        }
        if (f.sample_rate != rate || f.ch_layout.nb_channels != (int) channels.size())
            return juce::Result::fail ("changes its sample rate or channels at " + LossyDecoder::formatTime ((double) frames / rate));
        if (swr == nullptr || f.format != swrFormat || av_channel_layout_compare (&f.ch_layout, &swrLayout) != 0)
        {
            av_channel_layout_uninit (&swrLayout);
            if (av_channel_layout_copy (&swrLayout, &f.ch_layout) < 0)
                return juce::Result::fail ("out of memory");
            SwrContext* raw = nullptr;
            if (swr_alloc_set_opts2 (&raw, &swrLayout, AV_SAMPLE_FMT_FLTP, rate, &swrLayout, (AVSampleFormat) f.format,
                                     rate, 0, nullptr) < 0)
                return juce::Result::fail ("cannot convert its samples");
            swr.reset (raw);
            if (swr_init (swr.get()) < 0)
                return juce::Result::fail ("cannot convert its samples");
            swrFormat = f.format;
        }
        const auto n = (size_t) f.nb_samples;
        std::vector<uint8_t*> out (channels.size());
        for (size_t ch = 0; ch < channels.size(); ++ch)
        {
            channels[ch].resize ((size_t) frames + n);
            out[ch] = reinterpret_cast<uint8_t*> (channels[ch].data() + frames);
        }
        const int got = swr_convert (swr.get(), out.data(), (int) n, const_cast<const uint8_t**> (f.extended_data), (int) n);
        if (got != (int) n)
            return juce::Result::fail ("cannot convert its samples");
        frames += (juce::int64) n;
        return juce::Result::ok();
    }

    // An MP4's edit list ends the audio where its last packet ends, but FFmpeg 5.1's decoding keeps the
    // AAC encoder's padding of the last frame: drop what lies beyond. (Only there: other demuxers' frame
    // times do not follow their packets' this way, and they trim their ends themselves.)
    void trimToPacketsEnd (AVFrame& f) const
    {
        if (! isMp4 || f.pts == AV_NOPTS_VALUE || packetsEnd <= firstPacket || f.sample_rate <= 0)
            return;
        const AVRational samples { 1, f.sample_rate };
        const auto end = av_rescale_q (packetsEnd, stream->time_base, samples);
        const auto start = av_rescale_q (f.pts, stream->time_base, samples);
        if (start + f.nb_samples > end)
            f.nb_samples = (int) std::clamp<int64_t> (end - start, 0, f.nb_samples);
    }

    void notePacketSpan (const AVPacket& p)
    {
        const auto start = p.pts != AV_NOPTS_VALUE ? p.pts : p.dts;
        if (start == AV_NOPTS_VALUE)
            return;
        firstPacket = std::min (firstPacket, start);
        packetsEnd = std::max (packetsEnd, start + std::max<int64_t> (0, p.duration));
    }

    juce::Result damaged (int errorCode, const juce::String& what = {})
    {
        const double seconds = rate > 0 ? (double) frames / rate : 0.0;
        return juce::Result::fail ("damaged at " + LossyDecoder::formatTime (seconds) + ": "
                                   + (what.isNotEmpty() ? what : ffmpeg::describeError (errorCode, &log)));
    }

    // A stream that ends before the length its container declares was cut short (a raw MP3 without
    // its encoder's Xing/Info frame declares nothing, so a cut there at a frame boundary goes unseen).
    juce::Result checkComplete()
    {
        if (rate == 0)
            return juce::Result::fail ("no audio could be decoded from it");
        if (std::strcmp (format->iformat->name, "ogg") == 0)
            if (auto tail = ogg_tail::check (source); tail.failed())
                return juce::Result::fail ("cut short after " + LossyDecoder::formatTime ((double) frames / rate) + ": "
                                           + tail.getErrorMessage());
        // The packets' span, before the decoder trims delay and padding, against the container's length.
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0 && packetsEnd > firstPacket
            && format->duration_estimation_method == AVFMT_DURATION_FROM_STREAM)
        {
            if (packetsEnd - firstPacket + 1 < stream->duration)
                return juce::Result::fail ("cut short at " + LossyDecoder::formatTime ((double) frames / rate) + ": the file declares "
                                           + LossyDecoder::formatTime (av_q2d (stream->time_base) * (double) stream->duration));
        }
        return juce::Result::ok();
    }

public:
    // After open(): the container's and the stream's tags.
    AudioTags readTags() const
    {
        const auto* f = format->metadata;
        const auto* s = stream->metadata;
        return { tag (f, s, { "title" }), tag (f, s, { "artist" }), tag (f, s, { "album" }),
                 tag (f, s, { "track", "tracknumber" }), tag (f, s, { "date", "year" }) };
    }

private:
    juce::InputStream& source;
    ffmpeg::LogCapture log;
    ffmpeg::Io io;                 // outlives the format context that reads through it
    ffmpeg::InputFormat format;
    ffmpeg::CodecContext codec;
    ffmpeg::Frame frame;
    ffmpeg::Swr swr;
    AVChannelLayout swrLayout {};
    int swrFormat = -1;
    AVStream* stream = nullptr;
    int rate = 0;
    int64_t firstPacket = INT64_MAX, packetsEnd = INT64_MIN;
    bool isMp4 = false;
    std::vector<std::vector<float>> channels;
    juce::int64 frames = 0;
};

juce::Result decodeStream (juce::InputStream& input, DecodedAudio& decoded)
{
    Decoding decoding (input);
    DecodedAudio result;
    auto outcome = decoding.run (result);
    if (outcome.wasOk())
        decoded = std::move (result);
    return outcome;
}
}

juce::Result LossyDecoder::decodeFile (const juce::File& file, DecodedAudio& decoded)
{
    juce::FileInputStream input (file);
    if (input.failedToOpen())
        return juce::Result::fail ("cannot open " + file.getFullPathName() + ": " + input.getStatus().getErrorMessage());
    return decodeStream (input, decoded);
}

juce::Result LossyDecoder::decodeMemory (const juce::MemoryBlock& bytes, DecodedAudio& decoded)
{
    juce::MemoryInputStream input (bytes, false);
    return decodeStream (input, decoded);
}

bool LossyDecoder::canDecode (const juce::File& file)
{
    juce::FileInputStream input (file);
    if (input.failedToOpen())
        return false;
    Decoding decoding (input);
    return decoding.open().wasOk();
}

AudioTags LossyDecoder::readTags (const juce::File& file)
{
    juce::FileInputStream input (file);
    if (input.failedToOpen())
        return {};
    Decoding decoding (input);
    return decoding.open().wasOk() ? decoding.readTags() : AudioTags {};
}

juce::String LossyDecoder::formatTime (double seconds)
{
    const auto ms = (juce::int64) std::llround (std::max (0.0, seconds) * 1000.0);
    const auto h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60, rest = ms % 1000;
    auto text = h > 0 ? juce::String (h) + ":" + juce::String (m).paddedLeft ('0', 2) : juce::String (m);
    return text + ":" + juce::String (s).paddedLeft ('0', 2) + "." + juce::String (rest).paddedLeft ('0', 3);
}
} // namespace krel
