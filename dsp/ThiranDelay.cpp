/*
 * Runs one first-order all-pass per channel of stereo frames. setDelay() derives alpha and clears
 * the state. process() filters a block in place and carries each channel's last input and output
 * into the next block.
 */
#include "ThiranDelay.h"

#include <cmath>

namespace krel
{
void ThiranDelay::setDelay (double samples) noexcept
{
    delay = samples;

    // The framework's split into whole and fraction, which moves a fraction below 0.618 up by one.
    double whole = std::floor (samples);
    double fraction = samples - whole;
    // Example: 2.3 samples gives fraction 1.3 and alpha -0.3 / 2.3 ≈ -0.130; 0.3 stays 0.3, giving
    // alpha 0.7 / 1.3 ≈ 0.538.
    if (fraction < 0.618 && whole >= 1.0)
        fraction += 1.0;

    alpha = (1.0 - fraction) / (1.0 + fraction);
    reset();
}

void ThiranDelay::reset() noexcept
{
    previousIn[0] = previousIn[1] = previousOut[0] = previousOut[1] = 0.0;
}

void ThiranDelay::process (double* frames, int n) noexcept
{
    if (delay <= 0.0)
        return;

    for (int c = 0; c < 2; ++c)
    {
        double before = previousIn[c], out = previousOut[c];
        for (int i = 0; i < n; ++i)
        {
            const double in = frames[2 * i + c];
            out = before + alpha * (in - out);
            before = in;
            frames[2 * i + c] = out;
        }
        previousIn[c] = before;
        previousOut[c] = out;
    }
}
} // namespace krel
