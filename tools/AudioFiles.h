#pragma once

#include "PendingFile.h"
#include "RenderOptions.h"
#include "codec/LossyCodec.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

namespace krel
{
// The file types krel-render reads and writes: WAV, AIFF and FLAC, told apart by extension.
class AudioFileTypes
{
public:
    // nullptr when the file's extension is none of the three.
    juce::AudioFormat* formatFor (const juce::File& file);

    static bool canWriteFloat (const juce::AudioFormat& format);

    // The bit depth to write: 32 (float) only for WAV; "automatic" keeps a float WAV input float.
    static int bitsToWrite (SampleFormat requested, const juce::AudioFormat& output, bool inputIsFloat);

private:
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
};

// Writes an audio file under a hidden temporary name beside the target (PendingFile) and renames it
// over the target only on commit(), so a failure or an interrupt never leaves half a file nor
// touches an existing one.
class AtomicAudioFileWriter
{
public:
    ~AtomicAudioFileWriter();

    // The tags go where each type keeps them: a WAV's LIST/INFO chunk (no cover), an AIFF's "ID3 "
    // chunk (AiffTagChunk), a FLAC's Vorbis comments and PICTURE block (FlacTagInsertion).
    juce::Result open (juce::AudioFormat& format, const juce::File& target, double sampleRate,
                       int numChannels, int bitsPerSample, const AudioTags& tags = {});

    // Integer files get each sample's nearest step of their bit depth (IntegerGrid), the mapping the
    // readers invert, so samples read from such a file are written back bit for bit; the framework's
    // own float conversion scales by 2^31 - 1 and drops a large positive value one step.
    bool write (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    // Why the last write failed, with the system's reason ("no space left on device"), or ok.
    juce::Result getWriteStatus() const;

    // finish() completes the hidden file, which can then be read back; publish() renames it over
    // the target, keeping the permissions of a file it replaces. commit() does both.
    juce::Result finish();
    juce::Result publish();
    juce::Result commit();

    // The hidden file while it is pending (after finish(), before publish()).
    juce::File getPendingFile() const;

private:
    void discard();
    bool addTagsToFinishedFile();

    juce::File target;
    std::unique_ptr<PendingFile> temporary;
    int writeError = 0;   // set by the writer's stream, also while the writer closes
    std::unique_ptr<juce::AudioFormatWriter> writer;
    bool finished = false;
    int integerBits = 0;   // 0 for a float file
    juce::AudioFormat* fileType = nullptr;
    AudioTags tags;
    std::vector<int> gridSamples;
};
} // namespace krel
