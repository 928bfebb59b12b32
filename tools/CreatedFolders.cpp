#include "CreatedFolders.h"

#include "InterruptCleanup.h"
#include "SystemError.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace krel
{
using namespace juce;

namespace
{
    // Built before main, so a handler never meets a function-local static's guard.
    CreatedFolders folders;
}

CreatedFolders& CreatedFolders::instance()
{
    return folders;
}

Result CreatedFolders::create (const File& folder)
{
    if (folder.isDirectory())
        return Result::ok();

    // Outermost missing folder first.
    Array<File> missing;
    for (auto f = folder; ! f.exists() && f != f.getParentDirectory(); f = f.getParentDirectory())
        missing.insert (0, f);

    for (const auto& f : missing)
    {
        names.push_back (f.getFullPathName().toStdString());
        const char* path = names.back().c_str();
        const int slot = count.load();
        int error = 0;

        // Made and remembered as one step: an interrupt either sees both or neither.
        InterruptCleanup::uninterrupted ([&]
        {
            if (::mkdir (path, 0777) != 0)
                error = errno;
            else if (slot < capacity)
            {
                paths[(size_t) slot].store (path);
                count.store (slot + 1);
            }
            return true;
        });

        if (error != 0 && ! (error == EEXIST && f.isDirectory()))
            return Result::fail ("cannot create the folder " + f.getFullPathName() + ": " + systemErrorText (error));
    }
    return Result::ok();
}

void CreatedFolders::removeEmpty() const
{
    for (int i = count.load() - 1; i >= 0; --i)
        ::rmdir (paths[(size_t) i].load());
}
} // namespace krel
