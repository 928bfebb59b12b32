#include "SlidingMaximum.h"

#include <algorithm>

void SlidingMaximum::prepare (int newWindow)
{
    window = std::max (1, newWindow);
    int capacity = 2;
    while (capacity < window + 1)
        capacity *= 2;
    mask = capacity - 1;
    entries.assign (static_cast<size_t> (capacity), Entry { 0.0, 0 });
    clear();
}

void SlidingMaximum::clear() noexcept
{
    head = 0;
    count = 0;
    pushes = 0;
}

double SlidingMaximum::push (double value) noexcept
{
    while (count > 0 && entries[static_cast<size_t> ((head + count - 1) & mask)].value <= value)
        --count;

    entries[static_cast<size_t> ((head + count) & mask)] = { value, pushes };
    ++count;

    if (entries[static_cast<size_t> (head)].stamp <= pushes - window)
    {
        head = (head + 1) & mask;
        --count;
    }
    ++pushes;
    return entries[static_cast<size_t> (head)].value;
}
