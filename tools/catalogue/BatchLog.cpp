/*
 * Keeps a batch's JSON Lines log. open() rewrites the file from the kept records through
 * PendingFile and then holds a descriptor opened for appending. append() writes one serialised
 * record per call under a mutex, and read() parses a log back into records. open() must come
 * before append(), and any append on an unopened log fails.
 */
#include "BatchLog.h"

#include "PendingFile.h"
#include "ReportJson.h"
#include "SystemError.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace krel
{
using namespace juce;

namespace
{
    // Loops until every byte is out, since write() may take fewer bytes than asked. EINTR is
    // retried, and a zero-byte write is reported as EIO so the loop cannot spin forever.
    bool writeAll (int descriptor, const char* data, size_t size, int& error)
    {
        while (size > 0)
        {
            const auto written = ::write (descriptor, data, size);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
            {
                error = written < 0 ? errno : EIO;
                return false;
            }
            data += written;
            size -= (size_t) written;
        }
        return true;
    }
}

BatchLog::~BatchLog()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

Result BatchLog::open (const File& f, const Array<var>& keptRecords)
{
    file = f;
    String contents;
    for (const auto& record : keptRecords)
        contents << ReportJson::toString (record) << "\n";

    const auto written = PendingFile::write (file, [&contents] (OutputStream& stream)
    {
        return stream.write (contents.toRawUTF8(), contents.getNumBytesAsUTF8());
    });
    if (written.failed())
        return Result::fail ("cannot write the log " + file.getFullPathName() + ": " + written.getErrorMessage());

    // O_APPEND puts each write at the file's current end, even if the file has grown meanwhile.
    // O_CLOEXEC closes the descriptor in any program started through exec.
    descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (descriptor < 0)
        return Result::fail ("cannot open the log " + file.getFullPathName() + ": " + systemErrorText (errno));
    return Result::ok();
}

Result BatchLog::append (const var& record)
{
    // The record is serialised before the lock is taken, so threads wait only for the write
    // itself, and lines from different threads cannot interleave.
    const auto line = (ReportJson::toString (record) + "\n").toStdString();
    std::lock_guard<std::mutex> guard (lock);
    int error = 0;
    if (descriptor < 0 || ! writeAll (descriptor, line.data(), line.size(), error))
        return Result::fail ("cannot write the log " + file.getFullPathName() + ": " + systemErrorText (error));
    return Result::ok();
}

Result BatchLog::read (const File& f, Array<var>& records)
{
    if (! f.exists())
        return Result::ok();
    if (f.isDirectory())
        return Result::fail ("the log " + f.getFullPathName() + " is a folder");

    FileInputStream stream (f);
    if (! stream.openedOk())
        return Result::fail ("cannot read the log " + f.getFullPathName() + ": " + stream.getStatus().getErrorMessage());

    while (! stream.isExhausted())
    {
        // Lines are trimmed, and blank ones are skipped. A line that fails to parse, or parses to
        // something other than an object, is dropped without error, so the call still succeeds.
        const auto line = stream.readNextLine().trim();
        if (line.isEmpty())
            continue;
        var record;
        if (JSON::parse (line, record).wasOk() && record.isObject())
            records.add (record);
    }
    return Result::ok();
}
} // namespace krel
