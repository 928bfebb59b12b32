#pragma once

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

#include <memory>

namespace krel
{

// Owning pointers for the FFmpeg objects the codec layer uses, so that every early return frees them.
// A format context's custom AVIOContext is owned separately (FfmpegIo) and must outlive it.
namespace ffmpeg
{
struct InputFormatDeleter   { void operator() (AVFormatContext* c) const { avformat_close_input (&c); } };
struct OutputFormatDeleter  { void operator() (AVFormatContext* c) const { avformat_free_context (c); } };
struct CodecContextDeleter  { void operator() (AVCodecContext* c) const  { avcodec_free_context (&c); } };
struct SwrDeleter           { void operator() (SwrContext* c) const      { swr_free (&c); } };
struct FrameDeleter         { void operator() (AVFrame* f) const         { av_frame_free (&f); } };
struct PacketDeleter        { void operator() (AVPacket* p) const        { av_packet_free (&p); } };
struct FifoDeleter          { void operator() (AVAudioFifo* f) const     { av_audio_fifo_free (f); } };
struct ParametersDeleter    { void operator() (AVCodecParameters* p) const { avcodec_parameters_free (&p); } };
struct IoDeleter
{
    void operator() (AVIOContext* io) const
    {
        av_freep (&io->buffer);   // avio may have replaced the buffer it was given
        avio_context_free (&io);
    }
};

using InputFormat  = std::unique_ptr<AVFormatContext, InputFormatDeleter>;
using OutputFormat = std::unique_ptr<AVFormatContext, OutputFormatDeleter>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Swr          = std::unique_ptr<SwrContext, SwrDeleter>;
using Frame        = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet       = std::unique_ptr<AVPacket, PacketDeleter>;
using Fifo         = std::unique_ptr<AVAudioFifo, FifoDeleter>;
using Parameters   = std::unique_ptr<AVCodecParameters, ParametersDeleter>;
using Io           = std::unique_ptr<AVIOContext, IoDeleter>;
}
} // namespace krel
