/*
 * Allocates a decoder context for one stream, copies the stream's parameters into it, and sets the
 * packet time base, strict error checks and a single thread before opening it. The context is
 * placed in the caller's handle first, so it is freed even when a later step fails.
 */
#include "FfmpegDecoder.h"

namespace krel
{
namespace ffmpeg
{
int openDecoder (const AVCodec& codec, const AVCodecParameters& parameters, AVRational packetTimeBase,
                 GaplessTrimming trimming, CodecContext& decoder)
{
    decoder.reset (avcodec_alloc_context3 (&codec));
    if (decoder == nullptr)
        return AVERROR (ENOMEM);
    if (const int copied = avcodec_parameters_to_context (decoder.get(), &parameters); copied < 0)
        return copied;
    decoder->pkt_timebase = packetTimeBase;
    decoder->err_recognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_EXPLODE;
    decoder->thread_count = 1;
    if (trimming == GaplessTrimming::keep)
        decoder->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;   // the marks stay on the frames, unapplied
    return avcodec_open2 (decoder.get(), &codec, nullptr);
}
}
} // namespace krel
