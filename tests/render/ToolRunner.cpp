#include "render/ToolRunner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace juce;

// A unique name: CTest runs several test processes at once.
ScratchFolder::ScratchFolder()
    : folder (File::getSpecialLocation (File::tempDirectory).getChildFile ("krel-render-test-" + Uuid().toString()))
{
    folder.createDirectory();
}

ScratchFolder::~ScratchFolder()
{
    folder.deleteRecursively();
}

std::map<String, MemoryBlock> snapshotOf (const File& folder)
{
    std::map<String, MemoryBlock> files;
    for (const auto& f : folder.findChildFiles (File::findFilesAndDirectories, true))
    {
        MemoryBlock bytes;
        if (f.existsAsFile())
            f.loadFileAsData (bytes);
        files[f.getRelativePathFrom (folder)] = bytes;
    }
    return files;
}

ToolResult runRender (const std::vector<std::string>& arguments, Display display)
{
    const ScratchFolder captures;
    const auto outPath = pathOf (captures / "stdout");
    const auto errPath = pathOf (captures / "stderr");

    std::vector<std::string> argv { KREL_RENDER_PATH };
    argv.insert (argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> rawArgv;
    for (auto& a : argv)
        rawArgv.push_back (a.data());
    rawArgv.push_back (nullptr);

    // The environment is built before fork: only async-signal-safe calls may follow it.
    std::vector<char*> environment;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string variable (*e);
        const bool isDisplay = variable.rfind ("DISPLAY=", 0) == 0 || variable.rfind ("WAYLAND_DISPLAY=", 0) == 0;
        if (display == Display::inherited || ! isDisplay)
            environment.push_back (*e);
    }
    environment.push_back (nullptr);

    ToolResult result;
    const pid_t child = fork();

    if (child == 0)
    {
        // Only async-signal-safe calls between fork and exec.
        const int out = open (outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open (errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2 (out, STDOUT_FILENO) < 0 || dup2 (err, STDERR_FILENO) < 0)
            _exit (127);
        execve (rawArgv[0], rawArgv.data(), environment.data());
        _exit (127);
    }

    if (child > 0)
    {
        int waitStatus = 0;
        if (waitpid (child, &waitStatus, 0) == child && WIFEXITED (waitStatus))
            result.status = WEXITSTATUS (waitStatus);
    }

    result.out = (captures / "stdout").loadFileAsString().toStdString();
    result.err = (captures / "stderr").loadFileAsString().toStdString();
    return result;
}
