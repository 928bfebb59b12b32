/*
 * Runs PacketEncoder's packets straight into an FFmpeg decoder for the same codec and hands each
 * decoded frame, as planar float, to a sink. open() sets up both sides; write() and finish() feed
 * the encoder, whose packet sink is decodePacket, so decoding happens inside the encoder's calls.
 * `state` refuses calls out of order: only an open instance takes write() or finish(), and any
 * failure leaves it refusing. The first decoded frame's timestamp fixes the priming count.
 */
#include "StreamingRoundTrip.h"

#include "FfmpegDecoder.h"
#include "FfmpegLog.h"

namespace krel
{
StreamingRoundTrip::StreamingRoundTrip() = default;
StreamingRoundTrip::~StreamingRoundTrip() = default;

juce::Result StreamingRoundTrip::open (const CodecChoice& c, int numChannels, double sampleRate, DecodedSink decodedSink)
{
    // Held for the whole call, so failure() can quote FFmpeg's log lines through
    // LogCapture::current().
    ffmpeg::LogCapture log;
    choice = c;
    sink = std::move (decodedSink);
    // Stays failed unless every step below succeeds, so a failed open refuses later writes.
    state = State::failed;
    if (auto opened = encoder.open (choice, numChannels, sampleRate); opened.failed())
        return opened;

    const auto& encoding = encoder.context();
    const auto* codec = avcodec_find_decoder (encoding.codec_id);
    if (codec == nullptr)
        return juce::Result::fail ("this FFmpeg cannot decode " + LossyCodecs::describe (choice));
    ffmpeg::Parameters parameters (avcodec_parameters_alloc());
    if (parameters == nullptr)
        return failure ("could not set up the decoder", AVERROR (ENOMEM));
    int error = avcodec_parameters_from_context (parameters.get(), &encoding);
    // The decoder takes its parameters from the open encoder's context, extradata included, and
    // keeps the priming and padding, so the sink gets the untrimmed stream.
    if (error < 0 || (error = ffmpeg::openDecoder (*codec, *parameters, encoding.time_base, ffmpeg::GaplessTrimming::keep, decoder)) < 0)
        return failure ("could not set up the decoder", error);
    frame.reset (av_frame_alloc());
    if (frame == nullptr)
        return failure ("could not set up the decoder", AVERROR (ENOMEM));
    decoded.assign ((size_t) numChannels, {});
    // initial_padding is the encoder's own delay; the first decoded frame replaces it with what
    // the decoder actually delivers.
    priming = encoding.initial_padding;   // until the first decoded frame says
    hadOutput = false;
    state = State::open;
    return juce::Result::ok();
}

juce::Result StreamingRoundTrip::write (const float* const* channels, int numSamples)
{
    if (state != State::open)
        return juce::Result::fail ("the " + LossyCodecs::describe (choice) + " round trip is not open");
    ffmpeg::LogCapture log;
    if (const int error = encoder.write (channels, numSamples, [this] (AVPacket& p) { return decodePacket (&p); }); error < 0)
    {
        state = State::failed;
        return failure ("encoding and decoding failed", error);
    }
    return juce::Result::ok();
}

juce::Result StreamingRoundTrip::finish()
{
    if (state != State::open)
        return juce::Result::fail ("the " + LossyCodecs::describe (choice) + " round trip is not open");
    ffmpeg::LogCapture log;
    // Marked failed first, so a failure here or a second finish() is refused later.
    state = State::failed;
    int error = encoder.finish ([this] (AVPacket& p) { return decodePacket (&p); });
    // After the encoder's flush has passed on its last packets, a null packet drains the decoder.
    if (error < 0 || (error = decodePacket (nullptr)) < 0)
        return failure ("encoding and decoding failed", error);
    state = State::finished;
    return juce::Result::ok();
}

int StreamingRoundTrip::decodePacket (AVPacket* packet)
{
    if (const int sent = avcodec_send_packet (decoder.get(), packet); sent < 0)
        return sent;
    for (;;)
    {
        const int got = avcodec_receive_frame (decoder.get(), frame.get());
        if (got == AVERROR (EAGAIN) || got == AVERROR_EOF)
            return 0;
        if (got < 0)
            return got;
        // A frame flagged as corrupt fails the whole round trip instead of passing damaged samples
        // on.
        if ((frame->flags & AV_FRAME_FLAG_CORRUPT) != 0 || frame->decode_error_flags != 0)
            return AVERROR_INVALIDDATA;

        // The first frame's time on the input's time line: before 0 by the encoder's delay, less what
        // the decoder drops by itself.
        if (! hadOutput)
            if (const auto pts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp; pts != AV_NOPTS_VALUE)
                priming = std::max<int64_t> (0, -av_rescale_q (pts, decoder->pkt_timebase, { 1, frame->sample_rate }));
        // Only the first frame sets the priming. For example, a first pts of −312 in a 1/48000
        // packet time base at 48 kHz gives 312; a pts of 0 or later gives 0.
        hadOutput = true;

        const int n = frame->nb_samples;
        if (frame->ch_layout.nb_channels != (int) decoded.size())
            return AVERROR_INVALIDDATA;
        std::vector<float*> out;
        for (auto& channel : decoded)
        {
            // Each buffer is resized to the current frame, so memory follows the longest frame,
            // not the stream's length.
            channel.resize ((size_t) n);
            out.push_back (channel.data());
        }
        const bool converted = converter.convert (*frame, out.data());
        // The frame is released before the sink runs; the sink reads only the copies in `decoded`.
        av_frame_unref (frame.get());
        if (! converted)
            return AVERROR (EINVAL);
        if (sink)
            sink (out.data(), (int) out.size(), n);
    }
}

juce::Result StreamingRoundTrip::failure (const juce::String& what, int error) const
{
    return juce::Result::fail (LossyCodecs::describe (choice) + " " + what + ": "
                               + ffmpeg::describeError (error, ffmpeg::LogCapture::current()));
}
} // namespace krel
