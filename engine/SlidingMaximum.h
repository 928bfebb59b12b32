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
    std::vector<double> values;
    std::vector<std::int64_t> stamps;
    int window = 1, head = 0, count = 0;
    std::int64_t pushes = 0;
};
