/*
 * Builds a repeatable stereo test signal, either plain white noise or a synthetic mix resembling
 * music, and scales it so that its peak reaches a requested level in dB. parseKind turns a
 * command-line name into a Kind.
 */
#include "LoudSignal.h"

#include <cmath>

namespace krel
{
using namespace juce;

// Only the exact names "noise" and "music" are accepted; for any other name it returns false and
// leaves kind unchanged.
bool LoudSignal::parseKind (const String& name, Kind& kind)
{
    if (name == "noise")
        kind = Kind::noise;
    else if (name == "music")
        kind = Kind::music;
    else
        return false;
    return true;
}

AudioBuffer<float> LoudSignal::make (Kind kind, double sampleRate, int frames, double peakDb)
{
    AudioBuffer<float> signal (2, frames);
    // A fixed seed gives the same signal on every run. One generator serves both channels, so
    // their noise differs.
    Random random (11);
    const double twoPi = MathConstants<double>::twoPi;

    for (int k = 0; k < 2; ++k)
    {
        double lowNoise = 0.0;
        for (int i = 0; i < frames; ++i)
        {
            const double white = random.nextDouble() * 2.0 - 1.0;
            double x = white;
            if (kind == Kind::music)
            {
                const double t = i / sampleRate;
                const double beat = std::fmod (t, 0.5);   // a hit every half second, decaying over 60 ms
                // A one-pole low-pass of the white noise whose state restarts at zero for each
                // channel.
                lowNoise = 0.9 * lowNoise + 0.1 * white;
                // Phase offsets of k and 2k radians make the two channels differ at 440 Hz and
                // 3520 Hz.
                x = 0.5 * std::sin (twoPi * 55.0 * t) + 0.25 * std::sin (twoPi * 440.0 * t + k)
                    + 0.15 * std::sin (twoPi * 3520.0 * t + 2 * k) + 0.6 * lowNoise
                    + std::exp (-beat / 0.06) * (0.8 * std::sin (twoPi * 70.0 * beat) + 0.4 * white);
            }
            signal.setSample (k, i, (float) x);
        }
    }

    const float peak = signal.getMagnitude (0, frames);
    // Example: with peakDb 12 the gain is about 3.98 divided by the peak. An all-zero signal is
    // left unscaled.
    if (peak > 0.0f)
        signal.applyGain ((float) Decibels::decibelsToGain (peakDb) / peak);
    return signal;
}
} // namespace krel
