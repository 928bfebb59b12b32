/*
 * Implements a buffered OutputStream over a raw POSIX descriptor and records the first failing
 * errno in an int owned by the caller. Small writes collect in a 64 KiB buffer. A write that does
 * not fit drains the buffer and then goes straight to the descriptor, and seeks and flush drain it
 * first. Once an error is noted, write, setPosition and flush do nothing more.
 */
#include "CheckedFileStream.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace krel
{
namespace
{
    constexpr size_t bufferSize = 1 << 16;
}

CheckedFileStream::CheckedFileStream (int fileDescriptor, int& firstError)
    : descriptor (fileDescriptor), error (firstError), buffer (bufferSize)
{
    if (descriptor < 0)
        noteError (EBADF);
}

CheckedFileStream::~CheckedFileStream()
{
    close();
}

bool CheckedFileStream::check (bool succeeded)
{
    // errno is read at once, right after the failed call, before anything else can change it.
    return succeeded || noteError (errno);
}

bool CheckedFileStream::noteError (int errorNumber)
{
    // Only the first error is kept, so a later failing close cannot hide the write that filled the
    // disk.
    if (error == 0)
        error = errorNumber;
    return false;
}

bool CheckedFileStream::writeOut (const char* data, size_t numBytes)
{
    // A write may be cut short (the disk filled up during it): the next attempt gives the reason.
    while (numBytes > 0)
    {
        const auto written = ::write (descriptor, data, numBytes);
        if (written < 0 && errno == EINTR)
            continue;
        // A write returning 0 with bytes still pending would loop forever, so it ends the write
        // with EIO as the noted reason.
        if (written <= 0)
            return noteError (written < 0 ? errno : EIO);
        data += written;
        numBytes -= (size_t) written;
        filePosition += (juce::int64) written;
    }
    return true;
}

bool CheckedFileStream::writeBuffer()
{
    const auto pending = buffered;
    // buffered is cleared before the write, so a failed write leaves no bytes to be written again.
    buffered = 0;
    return writeOut (buffer.data(), pending);
}

bool CheckedFileStream::write (const void* data, size_t numBytes)
{
    if (descriptor < 0 || error != 0)
        return false;

    if (buffered + numBytes <= buffer.size())
    {
        std::memcpy (buffer.data() + buffered, data, numBytes);
        buffered += numBytes;
        return true;
    }

    return writeBuffer() && writeOut (static_cast<const char*> (data), numBytes);
}

bool CheckedFileStream::setPosition (juce::int64 newPosition)
{
    if (descriptor < 0 || error != 0 || ! writeBuffer())
        return false;

    if (! check (::lseek (descriptor, (off_t) newPosition, SEEK_SET) == (off_t) newPosition))
        return false;
    filePosition = newPosition;
    return true;
}

juce::int64 CheckedFileStream::getPosition()
{
    return filePosition + (juce::int64) buffered;
}

void CheckedFileStream::flush()
{
    if (descriptor >= 0 && error == 0 && writeBuffer())
        check (::fsync (descriptor) == 0);
}

bool CheckedFileStream::close()
{
    if (descriptor >= 0)
    {
        flush();
        check (::close (descriptor) == 0);
        descriptor = -1;
    }
    return error == 0;
}
} // namespace krel
