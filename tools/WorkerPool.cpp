/*
 * Runs indexed tasks over a fixed set of OfflineRenderer instances, one per worker. A task only
 * ever sees its worker's own renderer, so no renderer is used by two threads at once.
 */
#include "WorkerPool.h"

#include <atomic>
#include <thread>

namespace krel
{
WorkerPool::WorkerPool (int numWorkers)
{
    // There is always at least one renderer, which forEach() relies on for its single-threaded
    // path.
    for (int i = 0; i < std::max (1, numWorkers); ++i)
        renderers.push_back (std::make_unique<OfflineRenderer>());
}

juce::Result WorkerPool::applySettings (const std::vector<ParameterSetting>& settings)
{
    for (auto& r : renderers)
        if (auto applied = r->applySettings (settings); applied.failed())
            return applied;
    return juce::Result::ok();
}

int WorkerPool::workersFor (int requestedJobs, int numTasks)
{
    // E.g. no -j on an 8-core machine with 3 tasks gives 3 workers, and zero tasks still gives 1.
    const int jobs = requestedJobs > 0 ? requestedJobs : (int) std::max (1u, std::thread::hardware_concurrency());
    return std::max (1, std::min (jobs, numTasks));
}

void WorkerPool::forEach (int numTasks, const Task& task)
{
    const int workers = std::min (size(), numTasks);
    if (workers <= 1)
    {
        for (int i = 0; i < numTasks; ++i)
            task (i, *renderers.front());
        return;
    }

    // Threads pull the next index from the shared counter, so each task runs exactly once, and
    // thread w only touches renderer w.
    std::atomic<int> next { 0 };
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
        threads.emplace_back ([&, w]
        {
            for (int i = next++; i < numTasks; i = next++)
                task (i, *renderers[(size_t) w]);
        });

    for (auto& t : threads)
        t.join();
}
} // namespace krel
