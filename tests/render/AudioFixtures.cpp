#include "render/AudioFixtures.h"

#include "ceiling/CeilingMaterial.h"
#include "support/SincUpsampler.h"
#include "support/TestSignals.h"

#include <cmath>

using namespace juce;

namespace
{
    std::unique_ptr<AudioFormat> formatFor (const File& file)
    {
        if (file.hasFileExtension ("flac"))
            return std::make_unique<FlacAudioFormat>();
        if (file.hasFileExtension ("aif;aiff"))
            return std::make_unique<AiffAudioFormat>();
        return std::make_unique<WavAudioFormat>();
    }
}

void writeAudioFile (const File& file, const AudioBuffer<float>& audio, double sampleRate, int bits)
{
    file.deleteFile();
    auto format = formatFor (file);
    auto stream = file.createOutputStream();
    jassert (stream != nullptr);

    std::unique_ptr<AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate,
                                                                        (unsigned int) audio.getNumChannels(),
                                                                        bits, {}, 0));
    jassert (writer != nullptr);
    stream.release();
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

AudioFileContents readAudioFile (const File& file)
{
    AudioFileContents contents;
    auto format = formatFor (file);
    std::unique_ptr<AudioFormatReader> reader (format->createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        return contents;

    contents.sampleRate = reader->sampleRate;
    contents.bits = (int) reader->bitsPerSample;
    contents.isFloat = reader->usesFloatingPointData;
    contents.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    contents.valid = reader->read (contents.audio.getArrayOfWritePointers(), contents.audio.getNumChannels(), 0,
                                   contents.audio.getNumSamples());
    return contents;
}

namespace
{
    // Windowed-sinc low-pass at 0.3 of the sample rate: the kind of top end a mix has, with nothing
    // left near Nyquist where no true-peak measurement is exact.
    std::vector<double> lowPassed (const std::vector<double>& x)
    {
        constexpr int half = 24;
        constexpr double cutoff = 0.3;
        std::vector<double> taps;
        for (int n = -half; n <= half; ++n)
        {
            const double window = 0.5 + 0.5 * std::cos (MathConstants<double>::pi * n / (half + 1));
            const double sinc = n == 0 ? 2.0 * cutoff
                                       : std::sin (MathConstants<double>::twoPi * cutoff * n) / (MathConstants<double>::pi * n);
            taps.push_back (window * sinc);
        }

        std::vector<double> y (x.size(), 0.0);
        for (size_t i = 0; i < x.size(); ++i)
            for (int j = -half; j <= half; ++j)
                if (const auto source = (long) i - j; source >= 0 && source < (long) x.size())
                    y[i] += taps[(size_t) (j + half)] * x[(size_t) source];
        return y;
    }

    // Raised-cosine fades at both ends, so the signal does not start or stop with a step.
    void fadeEnds (AudioBuffer<float>& audio)
    {
        const int frames = audio.getNumSamples();
        const int fade = std::min (240, frames / 4);
        for (int i = 0; i < fade; ++i)
        {
            const auto gain = (float) test_signals::raisedCosineFadeIn (i, fade);
            for (int k = 0; k < audio.getNumChannels(); ++k)
            {
                audio.setSample (k, i, audio.getSample (k, i) * gain);
                audio.setSample (k, frames - 1 - i, audio.getSample (k, frames - 1 - i) * gain);
            }
        }
    }
}

AudioBuffer<float> makeOversSignal (int channels, int frames, double sampleRate)
{
    AudioBuffer<float> audio (channels, frames);
    Random random (7);
    const int third = frames / 3;

    for (int k = 0; k < channels; ++k)
    {
        std::vector<double> noise ((size_t) frames);
        for (auto& n : noise)
            n = random.nextDouble() * 2.0 - 1.0;
        noise = lowPassed (noise);

        for (int i = 0; i < frames; ++i)
        {
            double x;
            if (i < third)
                x = 1.6 * std::sin (MathConstants<double>::halfPi * i + MathConstants<double>::pi / 4.0 + k * MathConstants<double>::halfPi);
            else if (i < 2 * third)
                x = 1.5 * noise[(size_t) i];
            else
                x = 1.9 * std::sin (MathConstants<double>::twoPi * 997.0 * i / sampleRate + 0.5 * k);

            audio.setSample (k, i, (float) x);
        }
    }

    fadeEnds (audio);
    return audio;
}

AudioBuffer<float> makeQuietSignal (int channels, int frames, double sampleRate)
{
    AudioBuffer<float> audio (channels, frames);

    for (int k = 0; k < channels; ++k)
        for (int i = 0; i < frames; ++i)
        {
            double x = 0.0;
            for (double f : { 499.0, 1499.0, 3100.0 })
                x += 0.03 * std::sin (MathConstants<double>::twoPi * f * i / sampleRate + k + f * 1.0e-3);
            audio.setSample (k, i, (float) x);
        }

    fadeEnds (audio);
    return audio;
}

AudioBuffer<double> toDouble (const AudioBuffer<float>& audio)
{
    AudioBuffer<double> out (audio.getNumChannels(), audio.getNumSamples());
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            out.setSample (c, i, (double) audio.getSample (c, i));
    return out;
}

double referenceTruePeakDb (const AudioBuffer<float>& audio)
{
    double peak = -100.0;
    for (int k = 0; k < audio.getNumChannels(); ++k)
    {
        const float* samples = audio.getReadPointer (k);
        const std::vector<double> channel (samples, samples + audio.getNumSamples());
        peak = std::max (peak, sinc_upsampler::truePeakDb (channel, 16));
    }
    return peak;
}

AudioBuffer<float> materialAt (int materialIndex, double sampleRate, double gainDb)
{
    const auto& source = materialSignal (ceilingMaterials()[(size_t) materialIndex], sampleRate);
    const double gain = std::pow (10.0, gainDb / 20.0);
    AudioBuffer<float> audio (source.getNumChannels(), source.getNumSamples());
    for (int k = 0; k < audio.getNumChannels(); ++k)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (k, i, (float) (gain * source.getSample (k, i)));
    return audio;
}

var parseJson (const std::string& text)
{
    var parsed;
    return JSON::parse (String (text), parsed).wasOk() ? parsed : var();
}
