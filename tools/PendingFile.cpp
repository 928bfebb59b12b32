#include "PendingFile.h"

#include "CheckedFileStream.h"
#include "InterruptCleanup.h"
#include "PendingFileRegistry.h"
#include "StaleTemporaries.h"
#include "SystemError.h"
#include "TemporaryName.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krel
{
using namespace juce;

PendingFile::PendingFile (const File& t) : target (t) {}

PendingFile::~PendingFile()
{
    discard();
}

Result PendingFile::create (int& fileDescriptor)
{
    discard();
    fileDescriptor = -1;
    StaleTemporaries::sweepOnce (target.getParentDirectory());
    auto& registry = PendingFileRegistry::instance();

    // A fresh name until one is free: two runs may write beside the same target.
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        temporary = TemporaryName::beside (target);
        temporaryPath = temporary.getFullPathName().toStdString();
        const char* path = temporaryPath.c_str();
        int openError = 0;

        // Registered before it exists: an interrupt between the two finds a name to unlink, not a file it missed.
        const bool registered = InterruptCleanup::uninterrupted ([&]
        {
            if (! registry.add (path))
                return false;
            fileDescriptor = ::open (path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            openError = errno;
            if (fileDescriptor < 0)
                registry.remove (path);
            return true;
        });

        if (! registered)
            return Result::fail ("more than " + String (PendingFileRegistry::capacity) + " files pending at once");
        if (fileDescriptor >= 0)
        {
            created = true;
            return Result::ok();
        }
        if (openError != EEXIST)
            return Result::fail (systemErrorText (openError));
    }
    return Result::fail ("no free name for a temporary file");
}

Result PendingFile::keepTargetOwnerAndPermissions() const
{
    struct stat existing {};
    if (::stat (target.getFullPathName().toRawUTF8(), &existing) != 0 || ! S_ISREG (existing.st_mode))
        return Result::ok();   // a new file keeps the usual owner and mode

    // Owner before mode: a change of owner clears the set-ID bits. Only root may give a file away;
    // anyone may keep its group if they belong to it. What cannot be kept is not an error: the
    // user's own file, in the user's group, is what a new file would be.
    if (::chown (temporaryPath.c_str(), existing.st_uid, existing.st_gid) != 0)
    {
        if (errno != EPERM)
            return Result::fail ("cannot give it the owner of " + target.getFullPathName() + ": " + systemErrorText (errno));
        [[maybe_unused]] const int groupKept = ::chown (temporaryPath.c_str(), (uid_t) -1, existing.st_gid);
    }

    if (::chmod (temporaryPath.c_str(), existing.st_mode & 07777) != 0)
        return Result::fail ("cannot give it the permissions of " + target.getFullPathName() + ": "
                             + systemErrorText (errno));
    return Result::ok();
}

Result PendingFile::publish()
{
    if (! created)
        return Result::fail ("nothing to write");

    if (auto kept = keepTargetOwnerAndPermissions(); kept.failed())
        return kept;

    const auto targetPath = target.getFullPathName().toStdString();
    const char* path = temporaryPath.c_str();
    int renameError = 0;
    const bool renamed = InterruptCleanup::uninterrupted ([&]
    {
        // Deregistered only once renamed: until then an interrupt must still remove it.
        const bool moved = ::rename (path, targetPath.c_str()) == 0;
        renameError = errno;
        if (moved)
            PendingFileRegistry::instance().remove (path);
        return moved;
    });

    if (! renamed)
        return Result::fail ("cannot replace " + target.getFullPathName() + ": " + systemErrorText (renameError));
    created = false;
    return Result::ok();
}

void PendingFile::discard()
{
    if (! created)
        return;

    const char* path = temporaryPath.c_str();
    InterruptCleanup::uninterrupted ([path]
    {
        ::unlink (path);
        PendingFileRegistry::instance().remove (path);
        return true;
    });
    created = false;
}

Result PendingFile::write (const File& target, const std::function<bool (OutputStream&)>& writeContents)
{
    PendingFile file (target);
    int descriptor = -1;
    if (auto opened = file.create (descriptor); opened.failed())
        return Result::fail ("cannot write in " + target.getParentDirectory().getFullPathName() + ": "
                             + opened.getErrorMessage());

    int writeError = 0;
    {
        CheckedFileStream stream (descriptor, writeError);
        if (! writeContents (stream) && writeError == 0)
            return Result::fail ("cannot write " + target.getFullPathName());
        stream.close();
    }
    if (writeError != 0)
        return Result::fail ("cannot write " + target.getFullPathName() + ": " + systemErrorText (writeError));

    return file.publish();
}
} // namespace krel
