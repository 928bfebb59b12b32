#pragma once

#include "PendingFile.h"
#include "correction/ReductionEnvelope.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>

namespace krel
{
// The rendered master, before dither and word length, kept in a hidden temporary beside the output
// while its codec checks run: each codec plays it on its own thread, and the output is written from
// it once the checks and corrections are done; memory stays a block whatever the file's length. Raw
// interleaved 32-bit float. Written by one thread; played by any number at once (each play opens
// the file for itself). Removed with the object, or by an interrupt.
class MasterTape
{
public:
    explicit MasterTape (const juce::File& output);
    ~MasterTape();

    juce::Result start (int numChannels);   // empties it
    bool write (const juce::AudioBuffer<float>& block, int start, int numSamples);
    juce::Result finishWriting();

    juce::int64 getFrames() const   { return frames; }
    int getNumChannels() const      { return channels; }

    // Gives every frame in order, in blocks of at most `blockFrames`; the consumer may change the
    // block and returns false to stop (the play then fails).
    using Consumer = std::function<bool (juce::AudioBuffer<float>& block, juce::int64 firstFrame, int numFrames)>;
    juce::Result play (int blockFrames, const Consumer& consume) const;

private:
    PendingFile file;
    std::unique_ptr<juce::OutputStream> stream;
    int writeError = 0;
    int channels = 0;
    juce::int64 frames = 0;
    juce::HeapBlock<float> interleaved;
    int interleavedCapacity = 0;
};
} // namespace krel
