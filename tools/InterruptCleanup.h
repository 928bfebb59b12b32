#pragma once

#include <signal.h>

namespace krel
{
// SIGINT, SIGTERM and SIGHUP remove every temporary in PendingFileRegistry, then the folders this
// run created that are left empty (CreatedFolders), and end krel-render with status 128 + the
// signal's number; finished outputs and the files they replace stay as they are.
//
// Steps that change which temporaries exist (create and register, rename and deregister, delete and
// deregister) run through uninterrupted(): the handler waits for the steps under way, and a step
// that would start after it parks until the process ends. So the handler never reads a half-written
// entry, never misses a file created as it runs, and never races a rename.
class InterruptCleanup
{
public:
    // From main, before any work. A signal already ignored (nohup) stays ignored.
    static void install();

    // Runs `step`, which must only make system calls (no allocation: the handler may be waiting
    // for it while it interrupts a thread that holds the allocator's lock).
    template <typename Step>
    static auto uninterrupted (Step&& step)
    {
        const auto previousMask = beginStep();
        auto result = step();
        endStep (previousMask);
        return result;
    }

private:
    static sigset_t beginStep();
    static void endStep (const sigset_t& previousMask);
    static void onSignal (int signalNumber);
};
} // namespace krel
