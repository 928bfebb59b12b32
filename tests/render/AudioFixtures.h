#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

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

// A JSON document from a tool's stdout; void when it does not parse.
juce::var parseJson (const std::string& text);
