/*
 * Measures one whole signal with libebur128 and returns its integrated loudness and its true peak.
 * The signal is interleaved into one buffer, fed in a single call, and the largest per-channel
 * true peak is converted to dBTP. valid is set only when every library call succeeds. Any earlier
 * failure returns the reading with valid left false.
 */
#include "support/Ebur128Meter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace krel
{
Ebur128Reading measureEbur128 (const juce::AudioBuffer<double>& signal, double sampleRate)
{
    Ebur128Reading reading;
    const auto channels = (unsigned int) signal.getNumChannels();
    std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> state (
        ebur128_init (channels, (unsigned long) sampleRate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK),
        [] (ebur128_state* s) { ebur128_destroy (&s); });
    // If the state cannot be created, the reading is returned with valid false.
    if (state == nullptr)
        return reading;

    // Interleaved, as the library takes frames.
    const int frames = signal.getNumSamples();
    // The buffer holds frames times channels values. Sample i of channel c goes to index i *
    // channels + c.
    std::vector<double> interleaved ((std::size_t) frames * channels);
    for (unsigned int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            interleaved[(std::size_t) i * channels + c] = signal.getSample ((int) c, i);

    // A failure in either call stops here, leaving valid false.
    if (ebur128_add_frames_double (state.get(), interleaved.data(), (std::size_t) frames) != EBUR128_SUCCESS
        || ebur128_loudness_global (state.get(), &reading.integratedLufs) != EBUR128_SUCCESS)
        return reading;

    double peak = 0.0;
    for (unsigned int c = 0; c < channels; ++c)
    {
        double channelPeak = 0.0;
        // The library keeps a true peak for each channel. The loop keeps the largest, and one
        // failing channel makes the whole reading invalid.
        if (ebur128_true_peak (state.get(), c, &channelPeak) != EBUR128_SUCCESS)
            return reading;
        peak = std::max (peak, channelPeak);
    }
    // A zero peak gives -100 instead of log10(0).
    reading.truePeakDb = peak > 0.0 ? 20.0 * std::log10 (peak) : -100.0;
    reading.valid = true;
    return reading;
}
} // namespace krel
