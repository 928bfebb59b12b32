#pragma once

#include "LossyCodec.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace krel
{
// What the codec tests share: music to encode, a scratch folder, FFmpeg's command-line tools run as
// separate processes, and comparisons of decoded signals.
namespace codec_test
{
// The first 3 s of the first music excerpt of the ceiling material, stereo, at `sampleRate`, as float.
juce::AudioBuffer<float> music (double sampleRate);

// A folder of its own for one test, deleted with everything in it at the end.
struct ScratchFolder
{
    ScratchFolder();
    ~ScratchFolder();
    juce::File operator/ (const juce::String& name) const { return folder.getChildFile (name); }
    juce::File folder;
};

// Runs a program found on PATH; exitCode is -1 when it could not be started. Only stdout is kept.
struct ProcessOutput
{
    int exitCode = -1;
    juce::MemoryBlock out;
};
ProcessOutput run (const juce::StringArray& arguments);

// Interleaved f32le from `ffmpeg -i file -f f32le -`, as planar channels.
juce::AudioBuffer<float> deinterleave (const juce::MemoryBlock& bytes, int channels);

// The shift of `test` against `reference` (within +-maxLag) where they correlate best, and the
// signal-to-error ratio in dB over their overlap at that shift, the worse channel's.
int bestLag (const juce::AudioBuffer<float>& reference, const juce::AudioBuffer<float>& test, int maxLag);
double snrDb (const juce::AudioBuffer<float>& reference, const juce::AudioBuffer<float>& test, int lag);

AudioTags someTags();
}
} // namespace krel
