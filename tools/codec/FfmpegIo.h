#pragma once

#include "FfmpegHandles.h"

#include <juce_core/juce_core.h>

namespace krel
{
// AVIOContexts over the framework's streams, so that files and memory images go through one path and
// FFmpeg never interprets a file name (no protocols, no "a:b" surprises). The stream must outlive the
// context; one thread at a time, as the stream itself.
namespace ffmpeg
{
// Reading, seeking and reporting the size; for demuxers.
Io openReader (juce::InputStream& stream);

// Writing and seeking (the MP4 and MP3 muxers go back to complete their headers). A failed write or
// seek makes FFmpeg's call fail with EIO and sets failed().
class StreamWriter
{
public:
    explicit StreamWriter (juce::OutputStream& stream);
    StreamWriter (const StreamWriter&) = delete;
    StreamWriter& operator= (const StreamWriter&) = delete;

    AVIOContext* context() const { return io.get(); }   // null when FFmpeg could not allocate it
    bool failed() const { return writeFailed; }

private:
    static int write (void* opaque, uint8_t* buffer, int size);   // FFmpeg 5.1's signature: not const
    static int64_t seek (void* opaque, int64_t offset, int whence);

    juce::OutputStream& out;
    bool writeFailed = false;
    Io io;
};
}
} // namespace krel
