#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>
#include <vector>

namespace krel
{
// Writes a WAV, AIFF or FLAC file (by extension); bits 32 means float WAV.
void writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits);

struct AudioFileContents
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    int bits = 0;
    bool isFloat = false;
    bool valid = false;
};

AudioFileContents readAudioFile (const juce::File& file);

// Strong inter-sample overs: a quarter-rate sine sampled at 45 degrees (true peak 3 dB above
// its samples), then loud noise low-passed at 0.3 of the rate, then a loud 997 Hz tone; peaks
// near +6 dBFS, faded in and out.
juce::AudioBuffer<float> makeOversSignal (int channels, int frames, double sampleRate);

// Three tones up to 3.1 kHz at about -20 dBFS together, faded in and out: far below any ceiling,
// and inside the band every oversampling filter passes.
juce::AudioBuffer<float> makeQuietSignal (int channels, int frames, double sampleRate);

// The same audio in double precision, for the outside meters.
juce::AudioBuffer<double> toDouble (const juce::AudioBuffer<float>& audio);

// Independent 16x true peak over all channels, in dBTP (-100 for silence).
double referenceTruePeakDb (const juce::AudioBuffer<float>& audio);

// One of the ceiling table's signals (ceilingMaterials(): 0-3 are song excerpts, stereo, about 3 s,
// peaks at 0 dBFS) at this rate, scaled by gainDb.
juce::AudioBuffer<float> materialAt (int materialIndex, double sampleRate, double gainDb = 0.0);

// Stereo pink noise (independent per channel) plus a 440 Hz sine, about -20 dBFS RMS together before
// gainDb, faded in and out: dense, noise-like material on which a codec's peaks are hardest to read.
juce::AudioBuffer<float> pinkNoiseAndSine (double sampleRate, double seconds, double gainDb);

// A JSON document from a tool's stdout; void when it does not parse.
juce::var parseJson (const std::string& text);

// WAV files byte by byte, for inputs no writer makes: sizes left open or wrong, chunks out of order.
namespace wav_bytes
{
    // One chunk: its id, its size (the body's unless `declaredSize` says otherwise), the body and
    // a pad byte after an odd-sized body.
    juce::MemoryBlock chunk (const char* id, const juce::MemoryBlock& body, std::optional<juce::uint32> declaredSize = {});

    // The body of a 'fmt ' chunk; tag 0xFFFE gives WAVE_FORMAT_EXTENSIBLE with subformat `subTag`.
    juce::MemoryBlock format (int tag, int channels, int sampleRate, int bits, int subTag = 0);

    // "RIFF" (or "RF64"), a size (the real one unless `declaredSize` says otherwise), "WAVE", the chunks.
    juce::MemoryBlock file (const std::vector<juce::MemoryBlock>& chunks, std::optional<juce::uint32> declaredSize = {},
                            const char* riffId = "RIFF");

    // Interleaved samples, little-endian: integers of 1 (unsigned), 2, 3 or 4 bytes, float or double.
    juce::MemoryBlock integers (const juce::AudioBuffer<float>& audio, int bits);
    juce::MemoryBlock floats (const juce::AudioBuffer<float>& audio);
    juce::MemoryBlock doubles (const std::vector<double>& interleaved);

    // The audio an integer encoding of `audio` holds, as a reader gives it back.
    juce::AudioBuffer<float> quantised (const juce::AudioBuffer<float>& audio, int bits);
}
} // namespace krel
