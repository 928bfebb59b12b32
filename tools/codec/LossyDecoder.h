#pragma once

#include "LossyCodec.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace krel
{
struct DecodedAudio
{
    juce::AudioBuffer<float> audio;   // planar float at the stream's own rate, encoder delay and padding removed
    double sampleRate = 0.0;
    AudioTags tags;
    juce::String codecName;           // FFmpeg's name: "mp3", "aac", "opus", "vorbis", "flac", ...
    juce::int64 bitRate = 0;          // bit/s as FFmpeg gives it for the stream or else the file; 0 when unknown
};

// Whole files into memory through LossyStreamDecoder (which see for the trimming and the failures),
// and what can be learnt of a file from its header. Stateless: any number of threads at once.
class LossyDecoder
{
public:
    // Fails with the reason: a file FFmpeg cannot open, no audio stream, damage. More than two
    // channels decode (the caller decides).
    static juce::Result decodeFile (const juce::File& file, DecodedAudio& decoded);
    static juce::Result decodeMemory (const juce::MemoryBlock& bytes, DecodedAudio& decoded);

    // Whether FFmpeg recognises the file as audio it has a decoder for; reads only the start.
    static bool canDecode (const juce::File& file);

    // The tags of any file FFmpeg opens (a FLAC's Vorbis comments, a WAV's INFO list, ID3...), from
    // its header alone; empty when it has none or cannot be opened.
    static AudioTags readTags (const juce::File& file);

    // "1:23.456" (or "1:02:03.456"): how failures name a place in the audio.
    static juce::String formatTime (double seconds);
};
} // namespace krel
