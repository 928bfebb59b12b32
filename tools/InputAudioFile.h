#pragma once

#include "RenderStatus.h"
#include "codec/LossyDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

namespace krel
{
// An input of krel-render, opened so that it gives exactly the audio the file holds, by what its
// first bytes say it is, whatever its name: WAV through our own chunk scan and reader, FLAC through a
// whole libFLAC check before the framework's reader, AIFF and AIFF-C through the framework's reader up
// to the frames the file really holds, anything else through FFmpeg. It tells what it found wrong that
// still lets the file be read (cut short, non-finite samples, another audio stream left unread), and
// fails with the reason on anything else. The reader reads anywhere, from the start as often as
// needed (a decoded input best in order: going back decodes it again from the start); one thread at
// a time.
class InputAudioFile
{
public:
    // A folder, a pipe or a device given as a file fails here, whatever its name.
    static Failure checkKind (const juce::File& file);

    // `audioStream` (--audio-stream) counts a file's audio streams from 1; 0 takes the one FFmpeg's
    // player would. A WAV, AIFF or FLAC file has one. A type FFmpeg reads (MP3, AAC, Opus, Vorbis...)
    // is decoded at its own rate as it is read (never held whole in memory), and decoded through once
    // here, for its exact length: damage with more of the file after it fails here, a file cut short
    // is read up to where it ends.
    Failure open (const juce::File& file, int audioStream = 0);

    // Title, artist, album, track and date, where the file has them: a decoded input's as decoded,
    // another's read from its header now (only a lossy output needs them).
    AudioTags readTags() const;
    juce::String getCodecName() const  { return codecName; }

    // Reads the whole input once and counts NaN and infinite samples (only float files hold any).
    Failure countNonFiniteSamples();

    juce::AudioFormatReader& getReader() const   { return *reader; }
    bool isCutShort() const                       { return cutShortWarning.isNotEmpty(); }
    juce::int64 getNonFiniteSamples() const       { return nonFiniteSamples; }

    // Float samples of their own (a float WAV or AIFF-C), which a WAV output keeps by default; a
    // decoded lossy input's float is the decoder's, not the file's.
    bool holdsFloatSamples() const                { return reader->usesFloatingPointData && ! decodedTags; }

    // What the user should know about a file that is read anyway, a line each.
    juce::StringArray getWarnings() const;

private:
    Failure cannotRead (const juce::String& reason) const;
    Failure startOpening (const juce::File& file);   // forgets the last file; checks the new one exists
    Failure openWav (std::unique_ptr<juce::InputStream> stream);
    Failure openAiff (std::unique_ptr<juce::InputStream> stream);
    Failure openFlac (std::unique_ptr<juce::InputStream> stream);
    Failure openDecoded (int audioStream);
    void noteCutShort (juce::int64 claimedFrames, juce::int64 heldFrames);

    juce::File file;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::String cutShortWarning;   // empty unless the file holds less audio than it says
    juce::String streamWarning;     // empty unless other audio streams were left unread
    juce::int64 nonFiniteSamples = 0;
    std::optional<AudioTags> decodedTags;
    juce::String codecName;
    std::optional<juce::int64> nonFiniteWhileDecoding;
};
} // namespace krel
