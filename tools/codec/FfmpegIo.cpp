/*
 * Builds AVIOContexts whose callbacks forward to a framework stream. A reader passes its
 * InputStream as the opaque pointer. A StreamWriter passes itself, so its static callbacks can
 * reach its OutputStream and record failures. Both take a 64 KiB av_malloc buffer and mark the
 * context seekable. The writer's context is built in the initializer list after `out`, which comes
 * first in declaration order, so the stream is bound before any callback can run.
 */
#include "FfmpegIo.h"

#include <cstdio>

namespace krel
{
namespace ffmpeg
{
namespace
{
    constexpr int bufferSize = 64 * 1024;

    int readPacket (void* opaque, uint8_t* buffer, int size)
    {
        auto& stream = *static_cast<juce::InputStream*> (opaque);
        const int got = stream.read (buffer, size);
        // A count of zero or less tells FFmpeg end of file rather than handing back an empty read.
        return got > 0 ? got : AVERROR_EOF;
    }

    int64_t seekReader (void* opaque, int64_t offset, int whence)
    {
        auto& stream = *static_cast<juce::InputStream*> (opaque);
        // AVSEEK_SIZE only asks for the size and leaves the position as it is.
        if ((whence & AVSEEK_SIZE) != 0)
            return stream.getTotalLength();
        juce::int64 target = offset;
        // AVSEEK_FORCE is masked off as a hint. For example, offset -10 with SEEK_END on a
        // 100-byte stream targets 90.
        switch (whence & ~AVSEEK_FORCE)
        {
            case SEEK_SET: break;
            case SEEK_CUR: target += stream.getPosition(); break;
            case SEEK_END: target += stream.getTotalLength(); break;
            default: return AVERROR (EINVAL);
        }
        // FFmpeg takes the returned value as the new position. A negative target or a refused seek
        // becomes EIO.
        return target >= 0 && stream.setPosition (target) ? stream.getPosition() : AVERROR (EIO);
    }

    Io allocate (void* opaque, bool writing, int (*read) (void*, uint8_t*, int), int (*write) (void*, uint8_t*, int),
                 int64_t (*seek) (void*, int64_t, int))
    {
        auto* buffer = static_cast<unsigned char*> (av_malloc (bufferSize));
        if (buffer == nullptr)
            return {};
        // Until avio_alloc_context succeeds the buffer is ours to free by hand; after that,
        // IoDeleter frees whatever buffer the context holds.
        auto* io = avio_alloc_context (buffer, bufferSize, writing ? 1 : 0, opaque, read, write, seek);
        if (io == nullptr)
        {
            av_free (buffer);
            return {};
        }
        io->seekable = AVIO_SEEKABLE_NORMAL;
        return Io (io);
    }
}

Io openReader (juce::InputStream& stream)
{
    return allocate (&stream, false, readPacket, nullptr, seekReader);
}

StreamWriter::StreamWriter (juce::OutputStream& stream)
    : out (stream), io (allocate (this, true, nullptr, write, seek))
{
}

int StreamWriter::write (void* opaque, uint8_t* buffer, int size)
{
    auto& self = *static_cast<StreamWriter*> (opaque);
    // Any incomplete write counts as failure. writeFailed lets the caller tell a stream error from
    // a muxer error after FFmpeg's call returns.
    if (! self.out.write (buffer, (size_t) size))
    {
        self.writeFailed = true;
        return AVERROR (EIO);
    }
    return size;
}

int64_t StreamWriter::seek (void* opaque, int64_t offset, int whence)
{
    auto& self = *static_cast<StreamWriter*> (opaque);
    if ((whence & AVSEEK_SIZE) != 0)
        return -1;   // unknown: muxers only need to go back to where they have been
    juce::int64 position = offset;
    // SEEK_END is refused because this writer never reports a size.
    switch (whence & ~AVSEEK_FORCE)
    {
        case SEEK_SET: break;
        case SEEK_CUR: position += self.out.getPosition(); break;
        default: return AVERROR (EINVAL);
    }
    if (position < 0 || ! self.out.setPosition (position))
    {
        self.writeFailed = true;
        return AVERROR (EIO);
    }
    return position;
}
}
} // namespace krel
