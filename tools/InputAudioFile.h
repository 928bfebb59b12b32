#pragma once

#include "RenderStatus.h"
#include "WavChunkScan.h"
#include "codec/LossyDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

namespace krel
{
// An input of krel-render, opened so that it gives exactly the audio the file holds: WAV through
// our own chunk scan and reader, FLAC through a whole libFLAC check before the framework's reader,
// AIFF through the framework's reader. It tells what it found wrong that still lets the file be
// read (cut short, non-finite samples), and fails with the reason on anything else. The reader
// reads anywhere, from the start as often as needed (a decoded input best in order: going back
// decodes it again from the start); one thread at a time.
class InputAudioFile
{
public:
    // A folder, a pipe or a device given as a file fails here, whatever its name.
    static Failure checkKind (const juce::File& file);

    Failure open (const juce::File& file, juce::AudioFormat& format);

    // Any other type FFmpeg reads (MP3, AAC, Opus, Vorbis...), decoded at its own rate as it is read
    // (never held whole in memory). It is decoded through once here, for its exact length: damage
    // anywhere in it fails here.
    Failure openDecoded (const juce::File& file);

    // Title, artist, album, track and date, where the file has them: a decoded input's as decoded,
    // another's read from its header now (only a lossy output needs them).
    AudioTags readTags() const;
    juce::String getCodecName() const  { return codecName; }

    // Reads the whole input once and counts NaN and infinite samples (only float files hold any).
    Failure countNonFiniteSamples();

    juce::AudioFormatReader& getReader() const   { return *reader; }
    bool isCutShort() const                       { return layout.isCutShort(); }
    juce::int64 getNonFiniteSamples() const       { return nonFiniteSamples; }

    // What the user should know about a file that is read anyway, a line each.
    juce::StringArray getWarnings() const;

private:
    Failure cannotRead (const juce::String& reason) const;
    Failure startOpening (const juce::File& file);   // forgets the last file; checks the new one exists

    juce::File file;
    std::unique_ptr<juce::AudioFormatReader> reader;
    WavChunkScan::Layout layout;   // WAV only; for other types it says "not cut short"
    juce::int64 nonFiniteSamples = 0;
    std::optional<AudioTags> decodedTags;
    juce::String codecName;
    std::optional<juce::int64> nonFiniteWhileDecoding;
};
} // namespace krel
