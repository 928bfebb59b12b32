/*
 * Measures true peak with a fixed bank of 16 interpolating filters, one per fractional position.
 * The bank is built once on the first call and reused. Every phase is applied at every eligible
 * sample of every channel, and the largest magnitude wins.
 */
#include "TruePeak16.h"

#include <array>
#include <cmath>

namespace
{
constexpr int oversampling = 16;
constexpr int halfLength = 64;
constexpr double kaiserBeta = 10.0;

double besselI0 (double x)
{
    // Power series of the modified Bessel function I0: each term is the previous one times
    // (x/2k)^2, summed over 49 terms.
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// phase p, tap j: weight of x[n + j - halfLength + 1] for the point n + p/16.
using Bank = std::array<std::array<double, 2 * halfLength>, oversampling>;

Bank makeBank()
{
    Bank bank {};
    for (int p = 0; p < oversampling; ++p)
    {
        double sum = 0.0;
        for (int j = 0; j < 2 * halfLength; ++j)
        {
            const double t = (double) p / oversampling - (double) (j - halfLength + 1);
            // The outermost taps have |t| at most 64, so u stays inside (-1, 1).
            const double u = t / (halfLength + 0.5);
            const double sinc = t == 0.0 ? 1.0 : std::sin (juce::MathConstants<double>::pi * t) / (juce::MathConstants<double>::pi * t);
            const double w = besselI0 (kaiserBeta * std::sqrt (std::max (0.0, 1.0 - u * u))) / besselI0 (kaiserBeta);
            bank[(size_t) p][(size_t) j] = sinc * w;
            sum += sinc * w;
        }
        for (auto& c : bank[(size_t) p])
            c /= sum;   // unity gain at DC for every phase
    }
    return bank;
}
} // namespace

float truePeak16 (const juce::AudioBuffer<float>& signal, int firstSample)
{
    static const Bank bank = makeBank();
    double peak = 0.0;
    // Example: 200 samples and firstSample 0 give n from 64 to 135. A buffer of 128 samples or
    // fewer returns 0.
    const int start = std::max (firstSample, halfLength);
    for (int c = 0; c < signal.getNumChannels(); ++c)
    {
        const float* x = signal.getReadPointer (c);
        for (int n = start; n < signal.getNumSamples() - halfLength; ++n)
        {
            const float* window = x + n - halfLength + 1;
            for (const auto& phase : bank)
            {
                double y = 0.0;
                for (int j = 0; j < 2 * halfLength; ++j)
                    y += phase[(size_t) j] * window[j];
                peak = std::max (peak, std::abs (y));
            }
        }
    }
    return (float) peak;
}
