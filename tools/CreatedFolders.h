#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <deque>
#include <string>

namespace krel
{
// The folders this run created for its outputs, so that an interrupt can take back those that hold
// nothing finished. removeEmpty() only calls rmdir() (which leaves a folder with anything in it),
// newest first so that a folder goes before the one it was made in; a signal handler may run it.
class CreatedFolders
{
public:
    static CreatedFolders& instance();

    // Makes the folder and any missing folders above it, remembering each one made.
    juce::Result create (const juce::File& folder);

    // Async-signal-safe; run after the temporaries are removed.
    void removeEmpty() const;

    static constexpr int capacity = 4096;

private:
    std::deque<std::string> names;   // owns the paths; grows only, so the table's pointers stay valid
    std::array<std::atomic<const char*>, capacity> paths {};
    std::atomic<int> count { 0 };

    static_assert (std::atomic<const char*>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
                   "the signal handler reads them");
};
} // namespace krel
