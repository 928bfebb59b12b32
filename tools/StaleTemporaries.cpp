/*
 * Sweeps leftover temporaries from a folder. sweep lists the folder with readdir and keeps the
 * names that writerOf recognises as written on this host by a process that no longer exists, then
 * unlinks those that are regular files. sweepOnce records each full path in a process-wide set
 * under a mutex, so only the first call for a path sweeps it.
 */
#include "StaleTemporaries.h"

#include "TemporaryName.h"

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace krel
{
using namespace juce;

namespace
{
    bool processIsGone (int processId)
    {
        // EPERM: it exists, under another user.
        return ::kill (processId, 0) != 0 && errno == ESRCH;
    }
}

void StaleTemporaries::sweepOnce (const File& folder)
{
    static std::mutex mutex;
    static std::set<String> swept;
    {
        std::lock_guard<std::mutex> lock (mutex);
        // The lock covers only the set; the sweep itself runs outside it.
        if (! swept.insert (folder.getFullPathName()).second)
            return;
    }
    sweep (folder);
}

int StaleTemporaries::sweep (const File& folder)
{
    const auto folderPath = folder.getFullPathName();
    DIR* directory = ::opendir (folderPath.toRawUTF8());
    if (directory == nullptr)
        return 0;

    int removed = 0;
    while (const dirent* entry = ::readdir (directory))
    {
        const auto name = String::fromUTF8 (entry->d_name);
        const auto writer = TemporaryName::writerOf (name);
        if (! writer || writer->host != TemporaryName::thisHost() || ! processIsGone (writer->processId))
            continue;

        // Only a regular file: never follow a link someone put there under such a name.
        const auto path = folderPath.toStdString() + "/" + entry->d_name;
        struct stat status {};
        if (::lstat (path.c_str(), &status) == 0 && S_ISREG (status.st_mode) && ::unlink (path.c_str()) == 0)
            ++removed;
    }
    ::closedir (directory);
    return removed;
}
} // namespace krel
