#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>

namespace krel
{
// The benchmark's input: the song excerpts in a folder, read with the framework's FLAC reader,
// resampled to the run's rate and joined, then played on a loop through a fixed programme of
// passages, each at one gain.
namespace music_program
{
    enum class Passage { silent, quiet, loud };

    constexpr double passageSeconds = 2.0;
    constexpr double quietDb = -30.0;   // far under any ceiling: the guard rests as a plain delay
    constexpr double loudDb = 12.0;     // the excerpts' peaks driven 12 dB over full scale

    // Passage n: quiet and loud in turn, starting quiet; passage 4 (8-10 s) is digital silence.
    Passage passageAt (int index);
    const char* passageName (Passage p);

    // The excerpts (*.flac, by name), each resampled and faded in and out over 10 ms so the joins are
    // no steps, peak-normalised to 0 dBFS as a whole. Throws when the folder holds none.
    juce::AudioBuffer<float> loadExcerpts (const juce::File& folder, double sampleRate, std::string& description);

    // `seconds` of the joined music on a loop, each passage at its gain (gain steps are abrupt:
    // a loud entry comes in full at once).
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& music, double sampleRate, double seconds);
}
} // namespace krel
