#pragma once

#include "FfmpegHandles.h"

namespace krel
{
namespace ffmpeg
{
// What the decoder does with the encoder's delay and padding that the container or the encoder marks
// for gapless playback: trims them as FFmpeg's player does, or keeps them, as a player that ignores
// the marks plays them.
enum class GaplessTrimming { trim, keep };

// Opens `codec` for a stream as every decode in this layer does (files and the round trip alike):
// strict about errors, so that damage fails instead of being concealed, and on one thread, so that
// its errors are logged where the caller's LogCapture is. Returns 0 or FFmpeg's error code.
int openDecoder (const AVCodec& codec, const AVCodecParameters& parameters, AVRational packetTimeBase,
                 GaplessTrimming trimming, CodecContext& decoder);
}
} // namespace krel
