#pragma once

#include "OfflineRenderer.h"
#include "RenderOptions.h"

#include <functional>
#include <memory>
#include <vector>

namespace krel
{
// A plug-in instance per worker, created and set up on the calling thread (the processor starts a
// timer, which belongs to the message thread); forEach() hands out tasks to the workers, each task
// to whichever is free, and returns when all are done.
class WorkerPool
{
public:
    explicit WorkerPool (int numWorkers);

    // The same settings on every instance; fails on a value outside a parameter's range.
    juce::Result applySettings (const std::vector<ParameterSetting>& settings);

    using Task = std::function<void (int taskIndex, OfflineRenderer& renderer)>;
    void forEach (int numTasks, const Task& task);

    int size() const   { return (int) renderers.size(); }

    // -j as given, or one per core.
    static int workersFor (int requestedJobs, int numTasks);

private:
    std::vector<std::unique_ptr<OfflineRenderer>> renderers;
};
} // namespace krel
