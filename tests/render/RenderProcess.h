#pragma once

#include "render/ToolRunner.h"

#include <sys/types.h>

namespace krel
{
// krel-render running in the background, its stdout and stderr captured apart, for tests that act
// while it works (signal it) or that start it with a limit. The three interrupt signals start at
// their default action whatever the test runner ignores, so that the tool's own handling is tested.
class RenderProcess
{
public:
    // maxFileBytes: 0 for no limit; else a write past it fails with "file too large". stdoutPath: where
    // stdout goes instead of the capture ("/dev/full" for a disk with no room left). stdinPath: a file
    // to read as stdin (else the test's own).
    RenderProcess (const std::vector<std::string>& arguments, Display display = Display::inherited,
                   long long maxFileBytes = 0, const std::string& stdoutPath = {}, const std::string& stdinPath = {});
    ~RenderProcess();   // kills it if it still runs

    bool started() const   { return pid > 0; }
    bool running();   // started and not ended yet
    bool sendSignal (int signalNumber);

    // Waits for the end: the exit status (-1 when a signal ended it) and what it printed.
    ToolResult wait();

private:
    ScratchFolder captures;
    pid_t pid = -1;
    bool ended = false;
    int waitStatus = 0;
};
} // namespace krel
