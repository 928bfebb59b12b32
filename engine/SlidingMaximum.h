#pragma once

#include <cstdint>
#include <vector>

// Largest of the last `window` values pushed, in amortised constant time: a queue of decreasing
// values, each with the number of the push that brought it. Allocates only in prepare.
class SlidingMaximum
{
public:
    void prepare (int window);
    void clear() noexcept;

    // Adds a value and returns the largest of the last `window` values (missing ones count as 0).
    double push (double value) noexcept;

private:
    // Value and stamp side by side, one read each; a power-of-two ring, so wrapping is a mask.
    struct Entry
    {
        double value;
        std::int64_t stamp;
    };
    std::vector<Entry> entries;
    int window = 1, mask = 1, head = 0, count = 0;
    std::int64_t pushes = 0;
};
