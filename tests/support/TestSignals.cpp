/*
 * Deterministic test signals computed straight from their formulas. randomToneSum draws each
 * tone's frequency and then its phase from a Mersenne Twister seeded by the caller, and adds the
 * unit sines sample by sample.
 */
#include "support/TestSignals.h"

#include <random>

namespace krel
{
namespace test_signals
{
std::vector<double> sine (double sampleRate, double frequency, double phase, double amplitude, std::size_t length)
{
    std::vector<double> x (length);
    for (std::size_t n = 0; n < length; ++n)
        x[n] = amplitude * std::sin (2.0 * pi * frequency * static_cast<double> (n) / sampleRate + phase);
    return x;
}

std::vector<double> randomToneSum (double sampleRate, std::size_t length, unsigned seed, int tones,
                                   double lowestFrequency, double highestFrequency)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> frequency (lowestFrequency, highestFrequency), phase (0.0, 2.0 * pi);
    std::vector<double> sum (length, 0.0);
    for (int tone = 0; tone < tones; ++tone)
    {
        // Draws are taken in this order, so the same seed and tone count always give the same
        // signal.
        const double f = frequency (random), p = phase (random);
        for (std::size_t n = 0; n < length; ++n)
            sum[n] += std::sin (2.0 * pi * f * static_cast<double> (n) / sampleRate + p);
    }
    return sum;
}

double raisedCosineFadeIn (int i, int length)
{
    // The half-sample offset keeps both ends off 0 and 1. With length 4, i = 0 gives about 0.038
    // and i = 3 gives about 0.962.
    return 0.5 - 0.5 * std::cos (pi * (i + 0.5) / length);
}
} // namespace test_signals
} // namespace krel
