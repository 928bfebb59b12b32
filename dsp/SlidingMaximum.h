#pragma once

#include <cstddef>
#include <vector>

namespace krel
{
// Largest of the last `window` values pushed (of all pushed since clear() while there are fewer),
// in constant time without data-dependent branches: the values are taken in blocks of `window`;
// the window ending at the newest value is the tail of the previous block, whose suffix maxima
// are computed once when it completes, and the head of the current one, whose running maximum
// is kept. Allocates only in prepare.
class SlidingMaximum
{
public:
    void prepare (int window);
    void clear() noexcept;

    double push (double value) noexcept
    {
        entries[static_cast<std::size_t> (position)] = value;
        runningMaximum = position == 0 ? value : (runningMaximum < value ? value : runningMaximum);

        const int next = position + 1;
        if (next < window)
        {
            const double older = entries[static_cast<std::size_t> (next)];
            position = next;
            return older < runningMaximum ? runningMaximum : older;
        }
        return completeBlock();
    }

    // push() for count values in a row, in place: values[i] becomes the result of pushing it. The
    // running maximum and the position stay in registers between values.
    void pushRun (double* values, int count) noexcept
    {
        double* const stored = entries.data();
        double running = runningMaximum;
        int at = position;
        for (int i = 0; i < count; ++i)
        {
            const double value = values[i];
            stored[at] = value;
            running = at == 0 ? value : (running < value ? value : running);
            if (++at < window)
            {
                const double older = stored[at];
                values[i] = older < running ? running : older;
                continue;
            }
            runningMaximum = running;
            values[i] = completeBlock();
            at = 0;
        }
        runningMaximum = running;
        position = at;
    }

private:
    // The block is complete: its suffix maxima serve the next block's windows.
    double completeBlock() noexcept;

    // Below position: the current block's values; from position + 1 on: the previous block's
    // suffix maxima (minus infinity before the first block, so missing values never count).
    std::vector<double> entries;
    double runningMaximum = 0.0;
    int window = 1, position = 0;
};
} // namespace krel
