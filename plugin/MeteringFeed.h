#pragma once

#include "dsp/Bs1770TruePeakDetector.h"
#include "dsp/PeakHistoryEntry.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace krel
{
// What the editor's meters and wave view read: the processing writes each chunk's input and output
// into the feed, which measures their true peaks, raises the peak levels, sets the over flag and
// queues the wave view's history (one PeakHistoryEntry per period) for the message thread. Audio
// thread only, except readPeakHistory.
class MeteringFeed
{
public:
    static constexpr int historySize = 4096;

    MeteringFeed (std::atomic<float>& inputPeakDb, std::atomic<float>& outputPeakDb, std::atomic<bool>& overCeiling);

    // Not while audio runs.
    void prepare (double sampleRate, int maxBlockSize);
    void reset() noexcept;

    // Where a chunk's samples go before analyse(): input (the aligned dry signal) and output.
    float* inputChannel (int channel) noexcept        { return feed.getWritePointer (channel); }
    float* outputChannel (int channel) noexcept       { return feed.getWritePointer (2 + channel); }

    // Measures the chunk written into the feed. In delta mode the output is what was removed, and
    // never counts as over the ceiling.
    void analyse (int numChannels, int numSamples, bool delta, float ceilingDb) noexcept;

    // Message thread: copies up to maxEntries waiting history entries in order; returns how many.
    int readPeakHistory (PeakHistoryEntry* destination, int maxEntries) noexcept;

private:
    void appendHistory (int numChannels, int numSamples) noexcept;
    void publishPeaks (bool delta, float ceilingDb) noexcept;

    std::atomic<float>& inputPeak;
    std::atomic<float>& outputPeak;
    std::atomic<bool>& over;

    juce::AudioBuffer<float> feed;   // input left, right, output left, right
    Bs1770TruePeakDetector inputDetectors[2], outputDetectors[2];
    float chunkInputPeak = 0.0f, chunkOutputPeak = 0.0f;

    PeakHistoryEntry accumulator;
    int samplesPerEntry = 120, historyCounter = 0;
    juce::AbstractFifo history { historySize };
    alignas (32) PeakHistoryEntry historyData[historySize];
};
} // namespace krel
