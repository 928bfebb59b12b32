/*
 * Opens one of four FFmpeg encoders for float input and carries the caller's planar float samples
 * through three stages. The samples are gathered into blocks of 8192 in inputBlock, converted by
 * libswresample to the encoder's format and rate, and queued in an audio FIFO. The queue is then
 * cut into encoder-sized frames, and each frame's packets go to the caller's sink. write() and
 * finish() use what open() set up; finish() converts the partial block, drains the converter,
 * encodes the short last frame and flushes the encoder. samplesSent counts the samples framed so
 * far and gives each frame its pts.
 */
#include "PacketEncoder.h"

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
// The fixed block length keeps the converter's calls, and so the packets, the same however the
// caller splits its writes.
constexpr int converterBlock = 8192;   // input samples per converter call

// Rates each encoder takes: Opus runs at 48 kHz in Ogg; MP3 keeps to MPEG-1's rates, where every
// bitrate we accept exists; AAC lists its own; libvorbis takes any rate.
std::vector<int> ratesFor (LossyCodec codec, const AVCodec* encoder)
{
    // An empty list means any rate; nearestRate then keeps the input's own.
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

// Picks the listed rate closest to `rate`, and the higher one on a tie. For example, with MP3's
// list, 96000 gives 48000, and 40000 (8000 from both 32000 and 48000) also gives 48000.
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

// Planar float is preferred over interleaved; NONE makes open() fail.
AVSampleFormat floatFormatFor (const AVCodec& encoder)
{
    for (auto wanted : { AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT })
        for (auto* f = encoder.sample_fmts; f != nullptr && *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == wanted)
                return wanted;
    return AV_SAMPLE_FMT_NONE;
}

// High-quality conversion from planar float at the input rate to the encoder's format and rate:
// the SoX resampler when this libswresample has it, else its own filter made longer.
ffmpeg::Swr makeConverter (const AVChannelLayout& layout, int inRate, const AVCodecContext& encoder)
{
    // Tries the SoX engine first; if swr_init refuses it, the same set-up is retried with
    // libswresample's own filter. An allocation failure returns empty at once, without the retry.
    for (bool useSoxr : { true, false })
    {
        SwrContext* raw = nullptr;
        auto* channels = const_cast<AVChannelLayout*> (&layout);   // FFmpeg 5.1 takes it non-const, reads only
        // The same layout goes in and out: the converter changes only the sample format and the
        // rate.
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
}

PacketEncoder::PacketEncoder() = default;
PacketEncoder::~PacketEncoder() = default;

PacketEncoder::Names PacketEncoder::namesOf (LossyCodec codec)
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

int PacketEncoder::codedSampleRate (LossyCodec codec, double sampleRate)
{
    // Finds the encoder by the same name open() uses, so the rate it reports is the one open()
    // will code at.
    return nearestRate (ratesFor (codec, avcodec_find_encoder_by_name (namesOf (codec).encoder)), (int) sampleRate);
}

juce::Result PacketEncoder::open (const CodecChoice& choice, int channels, double sampleRate)
{
    const auto names = namesOf (choice.codec);
    const auto fail = [&names] (const juce::String& why) { return juce::Result::fail (juce::String (names.title) + " " + why); };
    const auto* log = ffmpeg::LogCapture::current();

    if (channels < 1 || channels > 2)
        return fail ("takes 1 or 2 channels, not " + juce::String (channels));
    // Only whole rates from 1 kHz to 768 kHz pass; a NaN fails too, because both comparisons are
    // false.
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
    const auto* muxer = av_guess_format (names.muxer, nullptr, nullptr);
    if (muxer == nullptr)
        return fail ("is not available: this FFmpeg has no " + juce::String (names.muxer) + " container");

    const int inRate = (int) sampleRate;
    const int rate = nearestRate (ratesFor (choice.codec, encoder), inRate);
    // For example, Opus at 44100 Hz gives rate 48000 and isResampled true.
    isResampled = rate != inRate;

    codec.reset (avcodec_alloc_context3 (encoder));
    if (codec == nullptr)
        return fail ("could not allocate the encoder");
    av_channel_layout_default (&codec->ch_layout, channels);
    codec->sample_rate = rate;
    codec->sample_fmt = format;
    // The choice is in kbit/s: 128 becomes 128000 bit/s.
    codec->bit_rate = (int64_t) LossyCodecs::bitrateOf (choice) * 1000;
    // With a time base of one sample, pts values and packet times count samples at the coded rate.
    codec->time_base = { 1, rate };
    // As the container wants it, also when no container follows: the packets stay the same.
    if ((muxer->flags & AVFMT_GLOBALHEADER) != 0)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int error = avcodec_open2 (codec.get(), encoder, nullptr); error < 0)
    {
        // A context that failed to open is dropped, so codedSampleRate() reports 0 again.
        codec.reset();
        return fail ("refuses " + juce::String (LossyCodecs::bitrateOf (choice)) + " kbit/s at " + juce::String (rate)
                     + " Hz: " + ffmpeg::describeError (error, log));
    }

    converter = makeConverter (codec->ch_layout, inRate, *codec);
    if (converter == nullptr)
        return fail ("could not set up the sample converter");
    // 16384 samples is only a starting size: av_audio_fifo_write grows the queue when a write
    // needs more.
    fifo.reset (av_audio_fifo_alloc (format, channels, 1 << 14));
    packet.reset (av_packet_alloc());
    if (fifo == nullptr || packet == nullptr)
        return fail ("could not allocate the sample queue");
    inputBlock.setSize (channels, converterBlock);
    inputFill = 0;
    samplesSent = 0;
    return juce::Result::ok();
}

int PacketEncoder::write (const float* const* channels, int numSamples, const PacketSink& sink)
{
    for (int done = 0; done < numSamples;)
    {
        // Takes at most what fills the current block; a block is converted only once all 8192
        // samples are in it, and the rest carry over to the next call.
        const int n = std::min (numSamples - done, converterBlock - inputFill);
        for (int ch = 0; ch < inputBlock.getNumChannels(); ++ch)
            inputBlock.copyFrom (ch, inputFill, channels[ch] + done, n);
        inputFill += n;
        done += n;
        if (inputFill < converterBlock)
            continue;
        int error = convertBlock (converterBlock);
        if (error < 0 || (error = encodeQueued (false, sink)) < 0)
            return error;
    }
    return 0;
}

int PacketEncoder::finish (const PacketSink& sink)
{
    int error = 0;
    // A partial block is converted with its own length, so no padding enters the signal.
    if (inputFill > 0 && (error = convertBlock (inputFill)) < 0)
        return error;
    // A null input drains the samples the converter still holds; only then is the short last frame
    // encoded.
    if ((error = convert (nullptr, 0)) < 0 || (error = encodeQueued (true, sink)) < 0)
        return error;
    // A null frame tells the encoder to emit its delayed packets.
    return send (nullptr, sink);
}

int PacketEncoder::convertBlock (int numSamples)
{
    std::vector<const uint8_t*> in ((size_t) inputBlock.getNumChannels());
    for (size_t ch = 0; ch < in.size(); ++ch)
        in[ch] = reinterpret_cast<const uint8_t*> (inputBlock.getReadPointer ((int) ch));
    // The fill is cleared before converting, so the next write starts a new block even after an
    // error.
    inputFill = 0;
    return convert (in.data(), numSamples);
}

// Converts and queues; with no input, drains the converter.
int PacketEncoder::convert (const uint8_t* const* in, int numSamples)
{
    for (;;)
    {
        // This is an upper bound on the output for this input plus what the converter holds; 0
        // means nothing is left to give.
        const int room = swr_get_out_samples (converter.get(), numSamples);
        if (room <= 0)
            return 0;
        uint8_t** out = nullptr;
        int error = av_samples_alloc_array_and_samples (&out, nullptr, codec->ch_layout.nb_channels, room, codec->sample_fmt, 0);
        if (error < 0)
            return error;
        const int got = swr_convert (converter.get(), out, room, const_cast<const uint8_t**> (in), numSamples);
        if (got > 0 && av_audio_fifo_write (fifo.get(), reinterpret_cast<void**> (out), got) < got)
            error = AVERROR (ENOMEM);
        av_freep (&out[0]);
        av_freep (&out);
        if (got < 0)
            return got;
        if (error < 0)
            return error;
        // With input, a single call suffices because `room` was sized for it. While draining, the
        // loop runs until the converter returns no samples.
        if (in != nullptr || got == 0)
            return 0;   // when draining, repeat until the converter is empty
    }
}

// Encodes whole frames from the queue; at the end, the last partial one too.
int PacketEncoder::encodeQueued (bool final, const PacketSink& sink)
{
    // A frame_size of 0 means the encoder takes frames of any length; 1024 keeps those frames
    // bounded.
    const int frameSize = codec->frame_size > 0 ? codec->frame_size : 1024;
    while (av_audio_fifo_size (fifo.get()) >= frameSize || (final && av_audio_fifo_size (fifo.get()) > 0))
    {
        const int n = std::min (frameSize, av_audio_fifo_size (fifo.get()));
        ffmpeg::Frame frame (av_frame_alloc());
        if (frame == nullptr)
            return AVERROR (ENOMEM);
        frame->nb_samples = n;
        frame->format = codec->sample_fmt;
        frame->sample_rate = codec->sample_rate;
        int error = 0;
        if ((error = av_channel_layout_copy (&frame->ch_layout, &codec->ch_layout)) < 0
            || (error = av_frame_get_buffer (frame.get(), 0)) < 0)
            return error;
        if (av_audio_fifo_read (fifo.get(), reinterpret_cast<void**> (frame->data), n) < n)
            return AVERROR_BUG;
        // Each frame's pts is the count of samples before it, so pts values run 0, n, 2n… at the
        // coded rate.
        frame->pts = samplesSent;
        samplesSent += n;
        if ((error = send (frame.get(), sink)) < 0)
            return error;
    }
    return 0;
}

// Sends a frame (null: the end) and hands on every packet the encoder has ready.
int PacketEncoder::send (const AVFrame* frame, const PacketSink& sink)
{
    if (const int error = avcodec_send_frame (codec.get(), frame); error < 0)
        return error;
    for (;;)
    {
        const int error = avcodec_receive_packet (codec.get(), packet.get());
        // EAGAIN means the encoder wants more input; EOF comes after the final flush. Both end
        // this call without error.
        if (error == AVERROR (EAGAIN) || error == AVERROR_EOF)
            return 0;
        if (error < 0)
            return error;
        const int taken = sink (*packet);
        // The packet is unreferenced after each sink call, so the sink must take its own reference
        // to keep the data.
        av_packet_unref (packet.get());
        if (taken < 0)
            return taken;
    }
}
} // namespace krel
