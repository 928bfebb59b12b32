/*
 * Keeps one resampler context that only changes the sample format to planar float, at the same
 * rate and layout. It is rebuilt whenever a frame's format, rate or layout differs from the one it
 * was built for, so frames that change shape mid-stream still convert.
 */
#include "FrameConverter.h"

namespace krel
{
FrameConverter::~FrameConverter()
{
    av_channel_layout_uninit (&layout);
}

bool FrameConverter::convert (const AVFrame& frame, float* const* out)
{
    // The first call finds swr null and builds the context. Later calls rebuild it only on a
    // change.
    if (swr == nullptr || frame.format != format || frame.sample_rate != rate || av_channel_layout_compare (&frame.ch_layout, &layout) != 0)
    {
        swr.reset();
        av_channel_layout_uninit (&layout);
        if (av_channel_layout_copy (&layout, &frame.ch_layout) < 0)
            return false;
        SwrContext* raw = nullptr;
        if (swr_alloc_set_opts2 (&raw, &layout, AV_SAMPLE_FMT_FLTP, frame.sample_rate, &layout, (AVSampleFormat) frame.format,
                                 frame.sample_rate, 0, nullptr) < 0)
            return false;
        swr.reset (raw);
        if (swr_init (swr.get()) < 0)
        {
            swr.reset();
            return false;
        }
        format = frame.format;
        rate = frame.sample_rate;
    }
    auto** destination = reinterpret_cast<uint8_t**> (const_cast<float**> (out));
    // Rates match, so a frame of N samples must yield exactly N. Any other count is reported as
    // failure.
    return swr_convert (swr.get(), destination, frame.nb_samples, const_cast<const uint8_t**> (frame.extended_data), frame.nb_samples)
           == frame.nb_samples;
}
} // namespace krel
