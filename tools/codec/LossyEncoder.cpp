#include "LossyEncoder.h"

#include "FfmpegHandles.h"
#include "FfmpegIo.h"
#include "FfmpegLog.h"

extern "C"
{
#include <libavutil/opt.h>
}

#include <cmath>
#include <vector>

namespace krel
{

namespace
{
struct CodecNames
{
    const char* encoder;
    const char* muxer;
    const char* title;
};

CodecNames namesOf (LossyCodec codec)
{
    switch (codec)
    {
        case LossyCodec::mp3:    return { "libmp3lame", "mp3", "MP3" };
        case LossyCodec::aac:    return { "aac", "ipod", "AAC" };
        case LossyCodec::opus:   return { "libopus", "opus", "Opus" };
        case LossyCodec::vorbis: return { "libvorbis", "ogg", "Vorbis" };
    }
    return {};
}

// Rates each encoder takes: Opus runs at 48 kHz in Ogg; MP3 keeps to MPEG-1's rates, where every
// bitrate we accept exists; AAC lists its own; libvorbis takes any rate.
std::vector<int> ratesFor (LossyCodec codec, const AVCodec* encoder)
{
    switch (codec)
    {
        case LossyCodec::opus: return { 48000 };
        case LossyCodec::mp3:  return { 32000, 44100, 48000 };
        case LossyCodec::aac:
        {
            std::vector<int> rates;
            if (encoder != nullptr && encoder->supported_samplerates != nullptr)
                for (auto* r = encoder->supported_samplerates; *r != 0; ++r)
                    rates.push_back (*r);
            return rates;
        }
        case LossyCodec::vorbis: return {};
    }
    return {};
}

int nearestRate (const std::vector<int>& rates, int rate)
{
    if (rates.empty())
        return rate;
    int best = rates.front();
    for (int r : rates)
        if (std::abs (r - rate) < std::abs (best - rate) || (std::abs (r - rate) == std::abs (best - rate) && r > best))
            best = r;
    return best;
}

AVSampleFormat floatFormatFor (const AVCodec& encoder)
{
    for (auto wanted : { AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT })
        for (auto* f = encoder.sample_fmts; f != nullptr && *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == wanted)
                return wanted;
    return AV_SAMPLE_FMT_NONE;
}

void setTags (AVDictionary** metadata, const AudioTags& tags)
{
    const std::pair<const char*, const juce::String*> entries[] { { "title", &tags.title }, { "artist", &tags.artist },
                                                                  { "album", &tags.album }, { "track", &tags.track },
                                                                  { "date", &tags.date } };
    for (auto& [key, value] : entries)
        if (value->isNotEmpty())
            av_dict_set (metadata, key, value->toRawUTF8(), 0);
}

// High-quality conversion from planar float at the input rate to the encoder's format and rate:
// the SoX resampler when this libswresample has it, else its own filter made longer.
ffmpeg::Swr makeConverter (const AVChannelLayout& layout, int inRate, const AVCodecContext& encoder)
{
    for (bool useSoxr : { true, false })
    {
        SwrContext* raw = nullptr;
        auto* channels = const_cast<AVChannelLayout*> (&layout);   // FFmpeg 5.1 takes it non-const, reads only
        if (swr_alloc_set_opts2 (&raw, channels, encoder.sample_fmt, encoder.sample_rate, channels, AV_SAMPLE_FMT_FLTP,
                                 inRate, 0, nullptr) < 0)
            return {};
        ffmpeg::Swr swr (raw);
        if (useSoxr)
        {
            av_opt_set_int (swr.get(), "resampler", SWR_ENGINE_SOXR, 0);
            av_opt_set_double (swr.get(), "precision", 28.0, 0);
        }
        else
        {
            av_opt_set_int (swr.get(), "filter_size", 64, 0);
            av_opt_set_int (swr.get(), "phase_shift", 14, 0);
            av_opt_set_double (swr.get(), "cutoff", 0.97, 0);
        }
        if (swr_init (swr.get()) >= 0)
            return swr;
    }
    return {};
}

class Encoding
{
public:
    Encoding (const CodecChoice& c, const AudioTags& t, juce::OutputStream& out)
        : choice (c), tags (t), names (namesOf (c.codec)), writer (out)
    {
    }

    juce::Result run (const juce::AudioBuffer<float>& audio, double sampleRate, EncodeResult& result)
    {
        const int channels = audio.getNumChannels();
        if (channels < 1 || channels > 2)
            return fail ("takes 1 or 2 channels, not " + juce::String (channels));
        if (! (sampleRate >= 1000.0 && sampleRate <= 768000.0) || sampleRate != std::floor (sampleRate))
            return fail ("cannot take a sample rate of " + juce::String (sampleRate) + " Hz");
        if (auto accepted = LossyCodecs::checkBitrate (choice, channels); accepted.failed())
            return accepted;

        const auto* encoder = avcodec_find_encoder_by_name (names.encoder);
        if (encoder == nullptr)
            return fail ("is not available: this FFmpeg has no " + juce::String (names.encoder) + " encoder");
        const auto format = floatFormatFor (*encoder);
        if (format == AV_SAMPLE_FMT_NONE)
            return fail ("encoder " + juce::String (names.encoder) + " takes no float samples");

        const int inRate = (int) sampleRate;
        const int rate = nearestRate (ratesFor (choice.codec, encoder), inRate);
        result = { rate, rate != inRate };

        if (! openMuxer())
            return fail ("could not set up the " + juce::String (names.muxer) + " container: " + ffmpeg::describeError (error, &log));

        codec.reset (avcodec_alloc_context3 (encoder));
        if (codec == nullptr)
            return fail ("could not allocate the encoder");
        av_channel_layout_default (&codec->ch_layout, channels);
        codec->sample_rate = rate;
        codec->sample_fmt = format;
        codec->bit_rate = (int64_t) LossyCodecs::bitrateOf (choice) * 1000;
        codec->time_base = { 1, rate };
        if ((muxer->oformat->flags & AVFMT_GLOBALHEADER) != 0)
            codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if ((error = avcodec_open2 (codec.get(), encoder, nullptr)) < 0)
            return fail ("refuses " + juce::String (LossyCodecs::bitrateOf (choice)) + " kbit/s at " + juce::String (rate)
                         + " Hz: " + ffmpeg::describeError (error, &log));

        if (! addStream())
            return writeFailure ("could not write the header");

        auto swr = makeConverter (codec->ch_layout, inRate, *codec);
        if (swr == nullptr)
            return fail ("could not set up the sample converter");
        fifo.reset (av_audio_fifo_alloc (format, channels, 1 << 14));
        if (fifo == nullptr)
            return fail ("could not allocate the sample queue");

        // Feed the converter in blocks, queue what it gives, and encode whole frames as they fill.
        constexpr int block = 8192;
        for (int start = 0; start < audio.getNumSamples(); start += block)
        {
            const int n = std::min (block, audio.getNumSamples() - start);
            std::vector<const uint8_t*> in ((size_t) channels);
            for (int ch = 0; ch < channels; ++ch)
                in[(size_t) ch] = reinterpret_cast<const uint8_t*> (audio.getReadPointer (ch, start));
            if (! convert (*swr, in.data(), n) || ! encodeQueued (false))
                return writeFailure ("could not encode");
        }
        if (! convert (*swr, nullptr, 0) || ! encodeQueued (true) || ! send (nullptr))
            return writeFailure ("could not encode");

        if ((error = av_write_trailer (muxer.get())) < 0)
            return writeFailure ("could not complete the file");
        avio_flush (writer.context());
        if (writer.failed() || writer.context()->error < 0)
            return writeFailure ("could not write the file");
        return juce::Result::ok();
    }

private:
    juce::Result fail (const juce::String& why) const
    {
        return juce::Result::fail (juce::String (names.title) + " " + why);
    }

    juce::Result writeFailure (const juce::String& what) const
    {
        if (writer.failed())
            return juce::Result::fail (what + " (" + LossyCodecs::describe (choice) + "): writing to the output failed");
        return juce::Result::fail (what + " (" + LossyCodecs::describe (choice) + "): " + ffmpeg::describeError (error, &log));
    }

    bool openMuxer()
    {
        AVFormatContext* raw = nullptr;
        if ((error = avformat_alloc_output_context2 (&raw, nullptr, names.muxer, nullptr)) < 0 || raw == nullptr)
            return false;
        muxer.reset (raw);
        if (writer.context() == nullptr)
            return (error = AVERROR (ENOMEM)), false;
        muxer->pb = writer.context();
        muxer->flags |= AVFMT_FLAG_CUSTOM_IO;
        return true;
    }

    bool addStream()
    {
        stream = avformat_new_stream (muxer.get(), nullptr);
        if (stream == nullptr)
            return (error = AVERROR (ENOMEM)), false;
        if ((error = avcodec_parameters_from_context (stream->codecpar, codec.get())) < 0)
            return false;
        stream->time_base = codec->time_base;
        // Ogg writes its comments from the stream's metadata, the others from the file's.
        setTags (choice.codec == LossyCodec::opus || choice.codec == LossyCodec::vorbis ? &stream->metadata : &muxer->metadata,
                 tags);
        return (error = avformat_write_header (muxer.get(), nullptr)) >= 0;
    }

    bool convert (SwrContext& swr, const uint8_t* const* in, int n)
    {
        for (;;)
        {
            const int room = swr_get_out_samples (&swr, n);
            if (room <= 0)
                return true;
            uint8_t** out = nullptr;
            if ((error = av_samples_alloc_array_and_samples (&out, nullptr, codec->ch_layout.nb_channels, room,
                                                             codec->sample_fmt, 0)) < 0)
                return false;
            const int got = swr_convert (&swr, out, room, const_cast<const uint8_t**> (in), n);
            if (got > 0 && av_audio_fifo_write (fifo.get(), reinterpret_cast<void**> (out), got) < got)
                error = AVERROR (ENOMEM);
            av_freep (&out[0]);
            av_freep (&out);
            if (got < 0)
                return (error = got), false;
            if (error < 0)
                return false;
            if (in != nullptr || got == 0)
                return true;   // when flushing, repeat until the converter is empty
        }
    }

    bool encodeQueued (bool final)
    {
        const int frameSize = codec->frame_size > 0 ? codec->frame_size : 1024;
        while (av_audio_fifo_size (fifo.get()) >= frameSize || (final && av_audio_fifo_size (fifo.get()) > 0))
        {
            const int n = std::min (frameSize, av_audio_fifo_size (fifo.get()));
            ffmpeg::Frame frame (av_frame_alloc());
            if (frame == nullptr)
                return (error = AVERROR (ENOMEM)), false;
            frame->nb_samples = n;
            frame->format = codec->sample_fmt;
            frame->sample_rate = codec->sample_rate;
            if ((error = av_channel_layout_copy (&frame->ch_layout, &codec->ch_layout)) < 0
                || (error = av_frame_get_buffer (frame.get(), 0)) < 0)
                return false;
            if (av_audio_fifo_read (fifo.get(), reinterpret_cast<void**> (frame->data), n) < n)
                return (error = AVERROR_BUG), false;
            frame->pts = samplesSent;
            samplesSent += n;
            if (! send (frame.get()))
                return false;
        }
        return true;
    }

    // Sends a frame (null: the end) and writes every packet the encoder has ready.
    bool send (const AVFrame* frame)
    {
        if ((error = avcodec_send_frame (codec.get(), frame)) < 0)
            return false;
        ffmpeg::Packet packet (av_packet_alloc());
        if (packet == nullptr)
            return (error = AVERROR (ENOMEM)), false;
        for (;;)
        {
            error = avcodec_receive_packet (codec.get(), packet.get());
            if (error == AVERROR (EAGAIN) || error == AVERROR_EOF)
                return (error = 0), true;
            if (error < 0)
                return false;
            av_packet_rescale_ts (packet.get(), codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if ((error = av_interleaved_write_frame (muxer.get(), packet.get())) < 0)
                return false;
        }
    }

    const CodecChoice choice;
    const AudioTags& tags;
    const CodecNames names;
    ffmpeg::LogCapture log;
    ffmpeg::StreamWriter writer;   // outlives the muxer, which writes through it
    ffmpeg::OutputFormat muxer;
    ffmpeg::CodecContext codec;
    ffmpeg::Fifo fifo;
    AVStream* stream = nullptr;
    int64_t samplesSent = 0;
    int error = 0;
};
}

juce::Result LossyEncoder::encode (const CodecChoice& choice, const juce::AudioBuffer<float>& audio, double sampleRate,
                                   const AudioTags& tags, juce::OutputStream& out, EncodeResult& result)
{
    Encoding encoding (choice, tags, out);
    return encoding.run (audio, sampleRate, result);
}

int LossyEncoder::codedSampleRate (LossyCodec codec, double sampleRate)
{
    return nearestRate (ratesFor (codec, avcodec_find_encoder_by_name (namesOf (codec).encoder)), (int) sampleRate);
}
} // namespace krel
