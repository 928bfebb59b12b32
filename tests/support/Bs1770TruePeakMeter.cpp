/*
 * Measures true peak per channel and returns the largest value over all channels. channelPeak
 * starts from the largest absolute sample, then runs every output position through each of the
 * four polyphase rows of the interpolation table and keeps the largest absolute result. Samples
 * outside the buffer count as zero, so the filter's ringing after the last sample is included.
 * truePeakDb converts the linear peak to decibels.
 */
#include "support/Bs1770TruePeakMeter.h"

#include <algorithm>
#include <cmath>

namespace krel
{
namespace
{
constexpr int phases = 4, tapsPerPhase = 12;

// The Annex's table, phase by phase; tap k multiplies the sample k periods back.
constexpr double interpolator[phases][tapsPerPhase] {
    { 0.0017089843750, 0.0109863281250, -0.0196533203125, 0.0332031250000, -0.0594482421875, 0.1373291015625,
      0.9721679687500, -0.1022949218750, 0.0476074218750, -0.0266113281250, 0.0148925781250, -0.0083007812500 },
    { -0.0291748046875, 0.0292968750000, -0.0517578125000, 0.0891113281250, -0.1665039062500, 0.4650878906250,
      0.7797851562500, -0.2003173828125, 0.1015625000000, -0.0582275390625, 0.0330810546875, -0.0189208984375 },
    { -0.0189208984375, 0.0330810546875, -0.0582275390625, 0.1015625000000, -0.2003173828125, 0.7797851562500,
      0.4650878906250, -0.1665039062500, 0.0891113281250, -0.0517578125000, 0.0292968750000, -0.0291748046875 },
    { -0.0083007812500, 0.0148925781250, -0.0266113281250, 0.0476074218750, -0.1022949218750, 0.9721679687500,
      0.1373291015625, -0.0594482421875, 0.0332031250000, -0.0196533203125, 0.0109863281250, 0.0017089843750 },
};

// Starting from the sample peak keeps the reading from ever falling below it.
double channelPeak (const double* x, int samples)
{
    double peak = 0.0;
    for (int i = 0; i < samples; ++i)
        peak = std::max (peak, std::abs (x[i]));

    // Outputs until the last sample has passed every tap.
    for (int n = 0; n < samples + tapsPerPhase - 1; ++n)
        for (int p = 0; p < phases; ++p)
        {
            // Positions before the start or past the end contribute zero. For 100 samples, n runs
            // to 110, and at n = 110 only tap 11 still reaches x[99].
            double sum = 0.0;
            for (int k = 0; k < tapsPerPhase; ++k)
                if (n - k >= 0 && n - k < samples)
                    sum += interpolator[p][k] * x[n - k];
            peak = std::max (peak, std::abs (sum));
        }
    return peak;
}
} // namespace

namespace bs1770_true_peak
{
double truePeak (const juce::AudioBuffer<double>& signal)
{
    double peak = 0.0;
    for (int channel = 0; channel < signal.getNumChannels(); ++channel)
        peak = std::max (peak, channelPeak (signal.getReadPointer (channel), signal.getNumSamples()));
    return peak;
}

double truePeakDb (const juce::AudioBuffer<double>& signal)
{
    const double peak = truePeak (signal);
    // Silence would make log10(0) minus infinity, so -100 is returned instead.
    return peak > 0.0 ? 20.0 * std::log10 (peak) : -100.0;
}
} // namespace bs1770_true_peak
} // namespace krel
