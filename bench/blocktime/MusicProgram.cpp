/*
 * Reads every FLAC file in a folder, resamples each to the run's rate, fades its ends and appends
 * it to one stereo buffer that is then peak-normalised. render then loops that buffer through
 * fixed-length passages, each scaled by the gain for the kind of passage that passageAt picks.
 * render needs a buffer from loadExcerpts and is called after it.
 */
#include "MusicProgram.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace krel
{
namespace music_program
{
// Example: indices 0, 1, 2, 3, 4, 5, 6 give quiet, loud, quiet, loud, silent, loud, quiet, so
// silence replaces what would have been a quiet passage.
Passage passageAt (int index)
{
    if (index == 4)
        return Passage::silent;
    return index % 2 == 0 ? Passage::quiet : Passage::loud;
}

const char* passageName (Passage p)
{
    switch (p)
    {
        case Passage::silent: return "silent";
        case Passage::quiet:  return "quiet";
        case Passage::loud:   return "loud";
    }
    // Reached only by a value outside the three enumerators.
    return "?";
}

juce::AudioBuffer<float> loadExcerpts (const juce::File& folder, double sampleRate, std::string& description)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // The search does not go into subfolders, and sorting by name fixes the order in which the
    // excerpts are joined.
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.flac");
    files.sort();
    if (files.isEmpty())
        throw std::runtime_error ("no *.flac in " + folder.getFullPathName().toStdString());

    juce::AudioBuffer<float> joined (2, 0);
    for (const auto& file : files)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr)
            throw std::runtime_error ("cannot read " + file.getFullPathName().toStdString());

        const int length = (int) reader->lengthInSamples;
        // Zeros after the end feed the interpolator's window at the excerpt's last samples.
        constexpr int pad = 256;
        juce::AudioBuffer<float> source (2, length + pad);
        source.clear();
        reader->read (&source, 0, length, 0, true, true);
        // A mono file fills only channel 0, so it is copied to channel 1 to keep both channels
        // equal.
        if (reader->numChannels == 1)
            source.copyFrom (1, 0, source, 0, 0, length);

        // The ratio of the file's rate to the run's rate, read per output frame. Example: 44100 Hz
        // into 48000 Hz gives 0.91875, so 44100 samples become floor(44100 / 0.91875) = 48000
        // frames.
        const double speed = reader->sampleRate / sampleRate;
        const int frames = (int) std::floor (length / speed);
        juce::AudioBuffer<float> excerpt (2, frames);
        for (int c = 0; c < 2; ++c)
        {
            // A new interpolator for each channel, so one channel's history does not carry into
            // the other.
            juce::WindowedSincInterpolator interpolator;
            if (speed == 1.0)
                excerpt.copyFrom (c, 0, source, c, 0, frames);
            else
                interpolator.process (speed, source.getReadPointer (c), excerpt.getWritePointer (c), frames);
        }

        // 10 ms, capped at half the excerpt so the fade-in and fade-out never overlap. At 48 kHz
        // this is 480 samples.
        const int fade = std::min (frames / 2, (int) (0.01 * sampleRate));
        excerpt.applyGainRamp (0, fade, 0.0f, 1.0f);
        excerpt.applyGainRamp (frames - fade, fade, 1.0f, 0.0f);

        const int at = joined.getNumSamples();
        // Passing true keeps the excerpts already joined, and the new frames are appended after
        // them.
        joined.setSize (2, at + frames, true);
        for (int c = 0; c < 2; ++c)
            joined.copyFrom (c, at, excerpt, c, 0, frames);

        description += (description.empty() ? "" : ", ") + file.getFileName().toStdString();
    }

    const float peak = joined.getMagnitude (0, joined.getNumSamples());
    // A silent result is left as it is, avoiding a division by zero.
    if (peak > 0.0f)
        joined.applyGain (1.0f / peak);
    return joined;
}

juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& music, double sampleRate, double seconds)
{
    const int total = (int) std::lround (seconds * sampleRate);
    const int passageLength = (int) std::lround (passageSeconds * sampleRate);
    const int musicLength = music.getNumSamples();

    juce::AudioBuffer<float> out (2, total);
    for (int i = 0; i < total; ++i)
    {
        // Example at 48 kHz: passageLength is 96000, so sample 400000 falls in passage 4, which is
        // silent.
        const auto p = passageAt (i / passageLength);
        const float gain = p == Passage::silent ? 0.0f
                                                : juce::Decibels::decibelsToGain ((float) (p == Passage::loud ? loudDb : quietDb));
        for (int c = 0; c < 2; ++c)
            out.setSample (c, i, gain * music.getSample (c, i % musicLength));
    }
    return out;
}
}
} // namespace krel
