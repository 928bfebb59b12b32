#pragma once

#include "FfmpegHandles.h"

namespace krel
{
// Decoded frames as planar float at their own rate and channel layout, whatever sample format the
// decoder gives (a copy when it is planar float already). The file decoder and the round trip both
// use it, so that the same frames give the same floats. One thread at a time.
class FrameConverter
{
public:
    FrameConverter() = default;
    ~FrameConverter();
    FrameConverter (const FrameConverter&) = delete;
    FrameConverter& operator= (const FrameConverter&) = delete;

    // Writes the frame's nb_samples to out[0 .. its channels - 1]; false when it cannot be converted.
    bool convert (const AVFrame& frame, float* const* out);

private:
    ffmpeg::Swr swr;
    AVChannelLayout layout {};
    int format = -1;
    int rate = 0;
};
} // namespace krel
