#include "InterruptCleanup.h"

#include "CreatedFolders.h"
#include "PendingFileRegistry.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

namespace krel
{
namespace
{
    constexpr int handledSignals[] { SIGINT, SIGTERM, SIGHUP };

    std::atomic<int> stepsUnderWay { 0 };
    std::atomic<bool> interrupted { false };
    bool stderrIsTerminal = false;

    static_assert (std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
                   "the signal handler uses them");

    sigset_t handledSignalSet()
    {
        sigset_t set;
        sigemptyset (&set);
        for (const int s : handledSignals)
            sigaddset (&set, s);
        return set;
    }

    // Until _exit() from the thread handling the interrupt ends the process.
    [[noreturn]] void waitForTheEnd()
    {
        for (;;)
            pause();
    }

    void writeToStderr (const char* text)
    {
        [[maybe_unused]] const auto written = ::write (STDERR_FILENO, text, std::strlen (text));
    }
}

void InterruptCleanup::install()
{
    stderrIsTerminal = isatty (STDERR_FILENO) != 0;

    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_mask = handledSignalSet();   // one handler at a time on a thread

    for (const int s : handledSignals)
    {
        struct sigaction previous {};
        if (sigaction (s, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            sigaction (s, &action, nullptr);
    }
}

sigset_t InterruptCleanup::beginStep()
{
    // The handler cannot run on this thread during the step: it would wait for the step forever.
    const auto blocked = handledSignalSet();
    sigset_t previousMask;
    pthread_sigmask (SIG_BLOCK, &blocked, &previousMask);

    // Announced before the check, and the handler sets its flag before counting: one of the two
    // sees the other (both sequentially consistent).
    stepsUnderWay.fetch_add (1);
    if (interrupted.load())
    {
        stepsUnderWay.fetch_sub (1);
        waitForTheEnd();
    }
    return previousMask;
}

void InterruptCleanup::endStep (const sigset_t& previousMask)
{
    stepsUnderWay.fetch_sub (1);
    pthread_sigmask (SIG_SETMASK, &previousMask, nullptr);
}

void InterruptCleanup::onSignal (int signalNumber)
{
    // A second signal on another thread leaves the cleanup, and the exit status, to the first.
    if (interrupted.exchange (true))
        waitForTheEnd();

    while (stepsUnderWay.load() != 0)
    {
        const timespec aMillisecond { 0, 1000000 };
        nanosleep (&aMillisecond, nullptr);
    }

    PendingFileRegistry::instance().unlinkAll();
    CreatedFolders::instance().removeEmpty();

    writeToStderr (stderrIsTerminal ? "\nkrel-render: interrupted; unfinished outputs removed\n"
                                    : "krel-render: interrupted; unfinished outputs removed\n");
    _exit (128 + signalNumber);
}
} // namespace krel
