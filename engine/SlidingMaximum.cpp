#include "SlidingMaximum.h"

#include <algorithm>

void SlidingMaximum::prepare (int newWindow)
{
    window = std::max (1, newWindow);
    values.assign (static_cast<size_t> (window + 1), 0.0);
    stamps.assign (static_cast<size_t> (window + 1), 0);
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
    const int capacity = window + 1;
    auto wrapped = [capacity] (int index) noexcept { return index >= capacity ? index - capacity : index; };

    while (count > 0 && values[static_cast<size_t> (wrapped (head + count - 1))] <= value)
        --count;

    const auto tail = static_cast<size_t> (wrapped (head + count));
    values[tail] = value;
    stamps[tail] = pushes;
    ++count;

    if (stamps[static_cast<size_t> (head)] <= pushes - window)
    {
        head = wrapped (head + 1);
        --count;
    }
    ++pushes;
    return values[static_cast<size_t> (head)];
}
