#pragma once

namespace krel
{
// First-order Thiran all-pass fractional delay on stereo frames, the way the framework's delay line runs
// it for delays in [0.618, 1.618): y[n] = x[n - 1] + alpha * (x[n] - y[n - 1]). It rounds a cascade's
// fractional latency up to whole samples.
class ThiranDelay
{
public:
    // 0 turns the delay off (the signal passes unchanged).
    void setDelay (double samples) noexcept;
    double getDelay() const noexcept { return delay; }
    void reset() noexcept;

    void process (double* frames, int n) noexcept;

private:
    double delay = 0.0, alpha = 0.0;
    double previousIn[2] {}, previousOut[2] {};
};
} // namespace krel
