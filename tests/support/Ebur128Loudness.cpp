/*
 * Measures loudness with libebur128 over whole signals. measured() feeds a signal in 100 ms
 * blocks, with channels interleaved, and after each full block it reads short-term and momentary
 * loudness and keeps the largest of each. measureLoudness then reads integrated loudness, and
 * loudness range only when integrated loudness exists. jointIntegratedLufs measures each signal in
 * its own state and reads one integrated figure over all the states together. Any non-finite
 * result is returned as empty.
 */
#include "support/Ebur128Loudness.h"

#include <ebur128.h>

#include <cmath>
#include <memory>

namespace krel
{
namespace
{
    using State = std::unique_ptr<ebur128_state, void (*) (ebur128_state*)>;

    // The library reports loudness for silence, or for signal below the gate, as minus infinity.
    // That becomes an empty optional here.
    std::optional<double> finiteOrEmpty (double v)   { return std::isfinite (v) ? std::optional<double> (v) : std::nullopt; }

    // Feeds the whole signal, reading short-term and momentary loudness after every 100 ms.
    State measured (const juce::AudioBuffer<float>& signal, double sampleRate, double& maxShortTerm, double& maxMomentary)
    {
        const auto channels = (unsigned int) signal.getNumChannels();
        // The deleter takes the pointer's address because ebur128_destroy expects a pointer to a
        // pointer.
        State state (ebur128_init (channels, (unsigned long) sampleRate,
                                   EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA),
                     [] (ebur128_state* s) { ebur128_destroy (&s); });

        // The block size is one tenth of a second in samples: 48000 Hz gives 4800.
        const int step = (int) std::lround (sampleRate / 10.0);
        std::vector<double> frames;
        // Both maxima start at minus infinity, so a signal shorter than one block reads as empty.
        maxShortTerm = maxMomentary = -HUGE_VAL;
        for (int start = 0; start < signal.getNumSamples(); start += step)
        {
            const int count = std::min (step, signal.getNumSamples() - start);
            // The library takes interleaved frames, so sample i of channel c goes to index i *
            // channels + c.
            frames.assign ((size_t) count * channels, 0.0);
            for (unsigned int c = 0; c < channels; ++c)
                for (int i = 0; i < count; ++i)
                    frames[(size_t) i * channels + c] = signal.getSample ((int) c, start + i);
            ebur128_add_frames_double (state.get(), frames.data(), (size_t) count);

            // A trailing partial block is still fed to the library, which matters for integrated
            // loudness, but no reading is taken after it.
            if (count == step)
            {
                double s = -HUGE_VAL, m = -HUGE_VAL;
                ebur128_loudness_shortterm (state.get(), &s);
                ebur128_loudness_momentary (state.get(), &m);
                maxShortTerm = std::max (maxShortTerm, s);
                maxMomentary = std::max (maxMomentary, m);
            }
        }
        return state;
    }
}

LoudnessReading measureLoudness (const juce::AudioBuffer<float>& signal, double sampleRate)
{
    double maxShortTerm = 0.0, maxMomentary = 0.0;
    const auto state = measured (signal, sampleRate, maxShortTerm, maxMomentary);

    LoudnessReading reading;
    double integrated = -HUGE_VAL, range = 0.0;
    ebur128_loudness_global (state.get(), &integrated);
    reading.integratedLufs = finiteOrEmpty (integrated);
    // Loudness range is asked for only when integrated loudness exists, and it is kept only if the
    // call succeeds.
    if (reading.integratedLufs && ebur128_loudness_range (state.get(), &range) == EBUR128_SUCCESS)
        reading.loudnessRangeLu = finiteOrEmpty (range);
    reading.maxShortTermLufs = finiteOrEmpty (maxShortTerm);
    reading.maxMomentaryLufs = finiteOrEmpty (maxMomentary);
    return reading;
}

std::optional<double> jointIntegratedLufs (const std::vector<const juce::AudioBuffer<float>*>& signals, double sampleRate)
{
    std::vector<State> states;
    std::vector<ebur128_state*> raw;
    for (const auto* s : signals)
    {
        // Only the integrated state matters here, so the per-block maxima are thrown away.
        double unusedShortTerm = 0.0, unusedMomentary = 0.0;
        states.push_back (measured (*s, sampleRate, unusedShortTerm, unusedMomentary));
        raw.push_back (states.back().get());
    }

    double joint = -HUGE_VAL;
    // All states are gated together, as if the signals were one programme.
    ebur128_loudness_global_multiple (raw.data(), raw.size(), &joint);
    return finiteOrEmpty (joint);
}
} // namespace krel
