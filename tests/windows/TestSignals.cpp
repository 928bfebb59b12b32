/*
 * Builds the deterministic test inputs with no library sine or random call. noise draws each
 * channel from its own fixed-seed linear congruential generator. The tones index a 24-entry table
 * of sines exact to square roots, with an integer step as the frequency in 24ths of the rate and
 * an integer phase in 15° steps. Each sample is therefore a constant-weighted sum of table values.
 */
#include "TestSignals.h"

#include <array>
#include <cmath>

namespace signals
{
namespace
{
// A fixed-seed generator of its own: the sequence must not depend on the platform's library.
struct Lcg
{
    juce::uint32 state;
    float next() noexcept   // uniform in [-1, 1)
    {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same everywhere.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^23 span [0, 2); subtracting 1 gives [-1, 1). For example,
        // state >> 8 = 2^23 yields 0.
        return (float) (state >> 8) / 8388608.0f - 1.0f;
    }
};

// sin (k · 15°) from square roots alone; tones at multiples of 1/24 of the rate read this table.
std::array<double, 24> sineTable()
{
    const double s15 = (std::sqrt (6.0) - std::sqrt (2.0)) / 4.0, s30 = 0.5, s45 = std::sqrt (0.5),
                 s60 = std::sqrt (3.0) / 2.0, s75 = (std::sqrt (6.0) + std::sqrt (2.0)) / 4.0;
    const std::array<double, 7> quarter { 0.0, s15, s30, s45, s60, s75, 1.0 };
    std::array<double, 24> t {};
    for (int k = 0; k < 24; ++k)
    {
        const int q = k % 12;
        // Mirrors the first quadrant: q = 8 reads quarter[4] = sin 60° = sin 120°. Entries 12 to
        // 23 negate it, since sin (180° + x) = −sin x.
        const double v = quarter[(size_t) (q <= 6 ? q : 12 - q)];
        t[(size_t) k] = k < 12 ? v : -v;
    }
    return t;
}

double tone (const std::array<double, 24>& table, int step, int phase, int i)
{
    // With step 6 and phase 3 the index runs 3, 9, 15, 21: ±sin 45°, a quarter-rate wave 45° off
    // its crests.
    return table[(size_t) ((step * i + phase) % 24)];
}
} // namespace

juce::AudioBuffer<float> noise (int numSamples, float amplitude)
{
    juce::AudioBuffer<float> b (2, numSamples);
    for (int c = 0; c < 2; ++c)
    {
        // Different seeds give each channel a different sequence.
        Lcg g { 12345u + 777u * (juce::uint32) c };
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, amplitude * g.next());
    }
    return b;
}

juce::AudioBuffer<float> loudQuarterRate (int numSamples)
{
    const auto table = sineTable();
    juce::AudioBuffer<float> b (2, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        b.setSample (0, i, (float) (1.6 * tone (table, 6, 3, i)));
        b.setSample (1, i, (float) (1.6 * tone (table, 6, 2, i)));
    }
    return b;
}

juce::AudioBuffer<float> loudChords (int numSamples)
{
    const auto table = sineTable();
    juce::AudioBuffer<float> b (2, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        b.setSample (0, i, (float) (0.7 * tone (table, 1, 0, i) + 0.6 * tone (table, 3, 5, i) + 0.5 * tone (table, 8, 2, i)));
        b.setSample (1, i, (float) (0.7 * tone (table, 2, 1, i) + 0.6 * tone (table, 5, 9, i) + 0.5 * tone (table, 7, 4, i)));
    }
    return b;
}
} // namespace signals
