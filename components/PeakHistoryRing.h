#pragma once

#include "dsp/PeakHistoryEntry.h"

#include <array>
#include <cstddef>

namespace krel
{
// The editor's record of the last 8192 peak-history entries (about 20 s at 400 entries per second),
// appended on the message thread and drawn by the wave view.
struct PeakHistoryRing
{
    static constexpr int capacity = 8192;
    static constexpr int indexMask = capacity - 1;
    static_assert ((capacity & indexMask) == 0, "masking needs a power of two");

    std::array<PeakHistoryEntry, capacity> entries {};
    int write = 0;   // slot the next entry goes to
    int count = 0;   // valid entries, the newest ones

    void append (const PeakHistoryEntry& entry) noexcept
    {
        entries[(std::size_t) (write & indexMask)] = entry;
        write = (write + 1) & indexMask;
        count = count < capacity ? count + 1 : capacity;
    }

    // age 0 is the newest entry. Masking keeps every index inside the ring whatever the age.
    const PeakHistoryEntry& newest (int age) const noexcept
    {
        return entries[(std::size_t) ((write - 1 - age) & indexMask)];
    }
};
} // namespace krel
