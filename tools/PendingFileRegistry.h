#pragma once

#include <array>
#include <atomic>

namespace krel
{
// The hidden temporaries krel-render has on disk, for an interrupt to remove. A fixed table of
// pointers to paths the callers own (each stays valid while registered): unlinkAll() allocates
// nothing and calls only unlink(), so a signal handler may run it. Only temporary names belong
// here, never a target, whose old contents must survive an interrupt.
class PendingFileRegistry
{
public:
    static PendingFileRegistry& instance();

    // False when the table is full.
    bool add (const char* path);
    void remove (const char* path);

    // Async-signal-safe; meant to run while no add() or remove() is under way (InterruptCleanup
    // sees to that).
    void unlinkAll() const;

    // Files pending at once: one per file in progress, or per file of an album until it is published.
    static constexpr int capacity = 65536;

private:
    std::array<std::atomic<const char*>, capacity> paths;

    static_assert (std::atomic<const char*>::is_always_lock_free, "the signal handler reads the table");
};
} // namespace krel
