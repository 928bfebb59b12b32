#pragma once

#include <cstdint>

namespace krel
{
// The mapping between float samples and an integer bit depth, the same both ways: full scale is
// 2^(bits-1) steps, as the framework's readers divide by it. A float value becomes the nearest step,
// held to [-2^(bits-1), 2^(bits-1) - 1]; a value read from such a file comes back exactly.
class IntegerGrid
{
public:
    explicit IntegerGrid (int bitsPerSample);

    // The nearest step, not yet held to the range.
    std::int64_t nearestStep (float sample) const;
    bool holds (std::int64_t step) const   { return step >= lowest && step <= highest; }
    std::int32_t clamped (std::int64_t step) const;

    // The step left-justified in 32 bits, as the framework's integer writers take it.
    std::int32_t leftJustified (float sample) const;

private:
    int bits;
    double steps;
    std::int64_t lowest, highest;
};
} // namespace krel
