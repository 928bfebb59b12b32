/*
 * Produces the ceiling test's input signals at a requested rate: FLAC excerpts resampled and
 * edge-faded, seeded white-noise bursts, and faded sine tones. Each is scaled to a sample peak of
 * 1 unless silent. materialSignal builds each material-and-rate pair once and keeps it in a static
 * map, so the returned reference stays usable for the rest of the run.
 */
#include "ceiling/CeilingMaterial.h"

#include "support/TestSignals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace krel
{
namespace
{
using test_signals::pi;

double besselI0 (double x)
{
    // Power series of the zeroth-order modified Bessel function: each term is the previous one
    // times (x/2k)^2, summed for 49 terms after the leading 1.
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// Upsampling by any ratio with a Kaiser-windowed sinc (+-64 taps, cutoff at 0.95 of the source's
// Nyquist frequency): good enough for material, which only has to be music at the new rate. The
// kernel is tabulated finely and read with linear interpolation.
juce::AudioBuffer<double> resampled (const juce::AudioBuffer<double>& source, double ratio)
{
    if (ratio == 1.0)
        return source;

    constexpr int half = 64, steps = 4096;
    constexpr double cutoff = 0.95 * 0.5, beta = 9.0;
    // kernel[k] is the windowed sinc at a distance of k/4096 source samples. The half*steps+2
    // entries cover 0 to 64, with a spare so interpolation at the edge has a neighbour.
    std::vector<double> kernel ((std::size_t) (half * steps + 2));
    for (std::size_t k = 0; k < kernel.size(); ++k)
    {
        const double d = (double) k / steps, r = std::min (1.0, d / half);
        // The cutoff is 0.475 of the source rate, so the sinc is scaled by 2*cutoff, that is 0.95,
        // to keep unity gain at DC.
        const double arg = 2.0 * cutoff * d;
        const double sinc = arg == 0.0 ? 1.0 : std::sin (pi * arg) / (pi * arg);
        kernel[k] = 2.0 * cutoff * sinc * besselI0 (beta * std::sqrt (1.0 - r * r)) / besselI0 (beta);
    }
    auto tap = [&] (double d)
    {
        const double position = std::abs (d) * steps;
        const auto k = (std::size_t) position;
        const double f = position - (double) k;
        // A distance whose index runs past the table reads as zero.
        return k + 1 < kernel.size() ? kernel[k] + f * (kernel[k + 1] - kernel[k]) : 0.0;
    };

    // The output length is the source length times the ratio, rounded down: 100 samples at ratio 2
    // give 200 frames.
    const int frames = (int) std::floor (source.getNumSamples() * ratio);
    juce::AudioBuffer<double> out (source.getNumChannels(), frames);
    out.clear();
    for (int i = 0; i < frames; ++i)
    {
        // Output frame i sits at source time i/ratio. The taps run over the 128 source samples
        // from centre-63 to centre+64, clipped at both ends of the source.
        const double t = i / ratio;
        const int centre = (int) std::floor (t);
        for (int n = std::max (0, centre - half + 1); n <= std::min (source.getNumSamples() - 1, centre + half); ++n)
        {
            const double w = tap (t - n);
            for (int c = 0; c < source.getNumChannels(); ++c)
                out.getWritePointer (c)[i] += w * source.getReadPointer (c)[n];
        }
    }
    return out;
}

void fade (juce::AudioBuffer<double>& signal, int begin, int end, int length)
{
    // Fades both ends of [begin, end) with the same curve, mirrored. The begin + i < end check
    // stops a fade longer than the span from running past it.
    for (int i = 0; i < length && begin + i < end; ++i)
    {
        const double g = test_signals::raisedCosineFadeIn (i, length);
        for (int c = 0; c < signal.getNumChannels(); ++c)
        {
            signal.getWritePointer (c)[begin + i] *= g;
            signal.getWritePointer (c)[end - 1 - i] *= g;
        }
    }
}

void normaliseSamplePeak (juce::AudioBuffer<double>& signal)
{
    double peak = 0.0;
    for (int c = 0; c < signal.getNumChannels(); ++c)
        for (int i = 0; i < signal.getNumSamples(); ++i)
            peak = std::max (peak, std::abs (signal.getSample (c, i)));
    // A silent signal is left as it is rather than divided by zero.
    if (peak > 0.0)
        signal.applyGain (1.0 / peak);
}

juce::AudioBuffer<double> loadMusic (const std::string& file, double rate)
{
    const juce::File path = juce::File (KREL_CEILING_MATERIAL_DIR).getChildFile (file);
    juce::FlacAudioFormat flac;
    // Ownership of the released stream passes to the reader through the true argument.
    std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (path.createInputStream().release(), true));
    if (reader == nullptr)
        throw std::runtime_error ("cannot read " + path.getFullPathName().toStdString());

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    juce::AudioBuffer<double> source (2, audio.getNumSamples());
    // Mono files feed both channels: channel c reads source channel min(c, last), so a one-channel
    // file supplies channel 0 to both.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            source.setSample (c, i, audio.getSample (std::min (c, audio.getNumChannels() - 1), i));

    auto signal = resampled (source, rate / reader->sampleRate);
    // Excerpts start and stop mid-song: short fades keep the cut itself from being a step.
    fade (signal, 0, signal.getNumSamples(), (int) (0.01 * rate));
    normaliseSamplePeak (signal);
    return signal;
}

// Three bursts of full-band white noise with abrupt starts and stops, independent in each channel.
juce::AudioBuffer<double> noiseBursts (double rate)
{
    juce::AudioBuffer<double> signal (2, (int) (2.5 * rate));
    signal.clear();
    // The fixed seed makes every run draw the same sequence, so the bursts are reproducible.
    std::mt19937 random (7);
    for (const auto& [from, to] : { std::pair { 0.1, 0.8 }, std::pair { 1.0, 1.6 }, std::pair { 1.8, 2.4 } })
        for (int i = (int) (from * rate); i < (int) (to * rate); ++i)
            for (int c = 0; c < 2; ++c)
                signal.setSample (c, i, (double) random() / 2147483647.5 - 1.0);
    normaliseSamplePeak (signal);
    return signal;
}

// Half-second tones, each faded in and out: bass, 997 Hz, a quarter of the rate sampled at 45 degrees
// (its samples 3 dB under its peak), 0.45 and 0.49 of the rate.
juce::AudioBuffer<double> tones (double rate)
{
    const int segment = (int) (0.5 * rate);
    // For channel 0, rate/4 starts at phase pi/4, so every sample lands at plus or minus sin 45
    // degrees, about 0.707 of its peak.
    const double frequencies[] { 60.0, 997.0, rate / 4.0, 0.45 * rate, 0.49 * rate };
    juce::AudioBuffer<double> signal (2, segment * 5);
    for (int s = 0; s < 5; ++s)
    {
        // Each segment restarts its sine at i = 0; the fades remove the steps this leaves at
        // segment joins.
        for (int i = 0; i < segment; ++i)
            for (int c = 0; c < 2; ++c)
                signal.setSample (c, s * segment + i,
                                  std::sin (2.0 * pi * frequencies[s] * i / rate + pi / 4.0 + 0.3 * c));
        fade (signal, s * segment, (s + 1) * segment, (int) (0.005 * rate));
    }
    normaliseSamplePeak (signal);
    return signal;
}
} // namespace

const std::vector<Material>& ceilingMaterials()
{
    static const std::vector<Material> materials {
        { "metal_madness", MaterialKind::music, "metal-madness.flac" },
        { "armygeddon", MaterialKind::music, "armygeddon.flac" },
        { "battle_epic", MaterialKind::music, "battle-epic.flac" },
        { "brainsukker", MaterialKind::music, "brainsukker.flac" },
        { "noise_bursts", MaterialKind::noiseBursts, {} },
        { "tones", MaterialKind::tones, {} },
    };
    return materials;
}

const char* kindName (MaterialKind kind)
{
    switch (kind)
    {
        case MaterialKind::music:       return "music";
        case MaterialKind::noiseBursts: return "noise bursts";
        case MaterialKind::tones:       return "tones";
    }
    return "?";
}

const juce::AudioBuffer<double>& materialSignal (const Material& material, double sampleRate)
{
    static std::map<std::pair<std::string, int>, juce::AudioBuffer<double>> cache;
    // Keyed by name and integer rate, so each rate gets its own copy of a material.
    const auto key = std::make_pair (material.name, (int) sampleRate);
    auto found = cache.find (key);
    if (found != cache.end())
        return found->second;

    juce::AudioBuffer<double> signal;
    switch (material.kind)
    {
        case MaterialKind::music:       signal = loadMusic (material.file, sampleRate); break;
        case MaterialKind::noiseBursts: signal = noiseBursts (sampleRate); break;
        case MaterialKind::tones:       signal = tones (sampleRate); break;
    }
    // std::map keeps element addresses stable on insertion, so references returned earlier remain
    // valid.
    return cache.emplace (key, std::move (signal)).first->second;
}
} // namespace krel
