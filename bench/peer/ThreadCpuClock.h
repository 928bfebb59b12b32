#pragma once

#include <time.h>

namespace krel
{
// CPU time the calling thread has used, in seconds: what a plug-in's process call costs, whatever
// else the machine is doing meanwhile.
class ThreadCpuClock
{
public:
    static double now() noexcept
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
    }

    // What one reading pair adds to a measured interval by itself (the clock is a system call):
    // the mean of many empty intervals.
    static double overheadPerInterval()
    {
        constexpr int pairs = 20000;
        double total = 0.0;
        for (int i = 0; i < pairs; ++i)
        {
            const double start = now();
            total += now() - start;
        }
        return total / pairs;
    }
};
} // namespace krel
