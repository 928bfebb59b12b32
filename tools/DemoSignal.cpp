#include "DemoSignal.h"

#include <cmath>

namespace krel
{
using namespace juce;

namespace
{
    constexpr double twoPi = MathConstants<double>::twoPi;
    constexpr double beat = 0.5;   // seconds, 120 BPM

    double decay (double t, double seconds)   { return t >= 0.0 ? std::exp (-t / seconds) : 0.0; }

    // White noise rolled off towards Nyquist (about -25 dB there), as recorded cymbals and snares
    // are: a mix's top end fades out well before half the sample rate.
    class SoftNoise
    {
    public:
        explicit SoftNoise (int seed) : random (seed) {}

        double next()
        {
            double x = random.nextDouble() * 2.0 - 1.0;
            for (auto& stage : stages)
                x = stage += 0.55 * (x - stage);
            return x;
        }

    private:
        Random random;
        double stages[3] {};
    };

    // Kick: a sine falling from 120 Hz to 45 Hz, on every beat.
    double kick (double t)
    {
        const double u = std::fmod (t, beat);
        const double phase = twoPi * (45.0 * u + (120.0 - 45.0) * 0.03 * (1.0 - std::exp (-u / 0.03)));
        return 1.0 * std::sin (phase) * decay (u, 0.18);
    }

    // Bass: a root note that moves every bar, two harmonics for some edge.
    double bass (double t)
    {
        static constexpr double roots[] { 55.0, 55.0, 43.65, 49.0 };
        const double f = roots[(int) std::fmod (t / (4.0 * beat), 4.0)];
        return 0.35 * (std::sin (twoPi * f * t) + 0.3 * std::sin (twoPi * 2.0 * f * t) + 0.15 * std::sin (twoPi * 3.0 * f * t));
    }

    // Pad: a minor triad, slightly detuned between the channels.
    double pad (double t, int channel)
    {
        const double detune = channel == 0 ? 1.0 : 1.003;
        double sum = 0.0;
        for (double f : { 220.0, 261.63, 329.63 })
            sum += std::sin (twoPi * f * detune * t);
        return 0.08 * sum;
    }
}

AudioBuffer<float> makeDemoSignal (double sampleRate, double seconds)
{
    const int frames = (int) std::lround (sampleRate * seconds);
    AudioBuffer<float> buffer (2, frames);
    SoftNoise softNoise (20240611);
    double previousNoise = 0.0;

    for (int i = 0; i < frames; ++i)
    {
        const double t = i / sampleRate;
        const double u = std::fmod (t, 2.0 * beat);

        // Snare on beats two and four: a noise burst over a short tone.
        const double noise = 2.0 * softNoise.next();
        const double snareTime = u - beat;
        const double snare = snareTime >= 0.0 ? (0.6 * noise + 0.4 * std::sin (twoPi * 185.0 * snareTime)) * decay (snareTime, 0.09)
                                              : 0.0;

        // Hats on every eighth: the same noise, high-passed.
        const double hats = 0.25 * (noise - previousNoise) * decay (std::fmod (t, beat / 2.0), 0.025);
        previousNoise = noise;

        const double centre = kick (t) + bass (t) + snare;
        buffer.setSample (0, i, (float) (centre + pad (t, 0) + 0.7 * hats));
        buffer.setSample (1, i, (float) (centre + pad (t, 1) + 1.0 * hats));
    }

    // Loud enough for strong overs: the highest sample at +6 dBFS.
    const float peak = buffer.getMagnitude (0, frames);
    if (peak > 0.0f)
        buffer.applyGain (Decibels::decibelsToGain (6.0f) / peak);

    return buffer;
}
} // namespace krel
