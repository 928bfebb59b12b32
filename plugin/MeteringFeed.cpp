/*
 * Turns each chunk that the processing core writes into the four-channel feed buffer into meter
 * data. analyse() runs the true-peak detectors per channel, folds the samples into min/max history
 * entries, then raises the shared peak atomics and the over flag. The history goes through a
 * single-producer, single-consumer AbstractFifo: only the audio thread writes it, in
 * appendHistory, and the message thread drains it in readPeakHistory. prepare() must run before
 * analyse(), since it sizes the feed and sets how many samples make one entry. reset() drops a
 * half-built entry.
 */
#include "MeteringFeed.h"

#include "dsp/DecibelScale.h"

#include <algorithm>
#include <cmath>

namespace krel
{
namespace
{
    // Raises target to value only if value is larger. A failed compare_exchange reloads current,
    // so the loop retries against a newer maximum from another writer and stops as soon as the
    // stored value is at least value.
    void raiseAtomicMaximum (std::atomic<float>& target, float value) noexcept
    {
        auto current = target.load();
        while (value > current && ! target.compare_exchange_weak (current, value)) {}
    }
}

MeteringFeed::MeteringFeed (std::atomic<float>& inputPeakDb, std::atomic<float>& outputPeakDb,
                            std::atomic<bool>& overCeiling)
    : inputPeak (inputPeakDb), outputPeak (outputPeakDb), over (overCeiling)
{
}

void MeteringFeed::prepare (double sampleRate, int maxBlockSize)
{
    for (auto* d : { &inputDetectors[0], &inputDetectors[1], &outputDetectors[0], &outputDetectors[1] })
        d->clear();

    // Samples per history entry, rounded to the nearest sample and never below 1, so appendHistory
    // always makes progress.
    samplesPerEntry = std::max (1, (int) std::lround (sampleRate * PeakHistoryEntry::periodSeconds));
    // Channels 0-1 hold the input and 2-3 the output. Chunks never exceed maxBlockSize, so the
    // feed is never resized on the audio thread.
    feed.setSize (4, maxBlockSize);
}

void MeteringFeed::reset() noexcept
{
    for (auto* d : { &inputDetectors[0], &inputDetectors[1], &outputDetectors[0], &outputDetectors[1] })
        d->clear();

    accumulator = {};
    historyCounter = 0;
}

void MeteringFeed::analyse (int ch, int s, bool delta, float ceilingDb) noexcept
{
    // Each call measures only its own chunk. The maxima across chunks live in the shared atomics,
    // which publishPeaks raises.
    chunkInputPeak = chunkOutputPeak = 0.0f;

    for (int k = 0; k < ch; ++k)
    {
        chunkInputPeak = std::max (chunkInputPeak, inputDetectors[k].pushBlock (feed.getReadPointer (k), s));
        chunkOutputPeak = std::max (chunkOutputPeak, outputDetectors[k].pushBlock (feed.getReadPointer (2 + k), s));
    }

    appendHistory (ch, s);
    publishPeaks (delta, ceilingDb);
}

void MeteringFeed::appendHistory (int ch, int s) noexcept
{
    // One entry per samplesPerEntry steps, extremes over both channels.
    for (int start = 0; start < s;)
    {
        // Takes only as many samples as the current entry still needs, so an entry can span
        // chunks. With 120 per entry, 70 already counted and a 100-sample chunk, 50 samples finish
        // the entry and 50 start the next.
        const int n = std::min (s - start, samplesPerEntry - historyCounter);
        for (int k = 0; k < ch; ++k)
        {
            const float* in = feed.getReadPointer (k, start);
            const float* out = feed.getReadPointer (2 + k, start);
            for (int i = 0; i < n; ++i)
            {
                accumulator.inMax = std::max (accumulator.inMax, in[i]);
                accumulator.inMin = std::min (accumulator.inMin, in[i]);
                accumulator.outMax = std::max (accumulator.outMax, out[i]);
                accumulator.outMin = std::min (accumulator.outMin, out[i]);
            }
        }
        start += n;
        historyCounter += n;

        if (historyCounter >= samplesPerEntry)
        {
            // When the reader has fallen behind and the fifo is full, the finished entry is
            // dropped instead of waiting for space.
            if (history.getFreeSpace() > 0)
            {
                const auto scope = history.write (1);
                // A write of one item lands in exactly one of the two blocks.
                historyData[scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2] = accumulator;
            }

            // A fresh accumulator starts whether or not the entry was queued.
            accumulator = {};
            historyCounter = 0;
        }
    }
}

void MeteringFeed::publishPeaks (bool delta, float ceilingDb) noexcept
{
    raiseAtomicMaximum (inputPeak, DecibelScale::fromGain (chunkInputPeak));
    raiseAtomicMaximum (outputPeak, DecibelScale::fromGain (chunkOutputPeak));

    // A twentieth of a decibel of tolerance, computed in float as the peaks are.
    if (! delta && chunkOutputPeak > std::pow (10.0f, (ceilingDb + 0.05f) / 20.0f))
        over.store (true);
}

int MeteringFeed::readPeakHistory (PeakHistoryEntry* destination, int maxEntries) noexcept
{
    // At most 256 entries are read per call, whatever maxEntries asks for.
    const int count = std::min ({ maxEntries, history.getNumReady(), 256 });
    if (count <= 0)
        return 0;

    const auto scope = history.read (count);
    // A range that wraps comes back as two blocks, copied back to back so the destination stays in
    // order.
    std::copy (historyData + scope.startIndex1, historyData + scope.startIndex1 + scope.blockSize1, destination);
    std::copy (historyData + scope.startIndex2, historyData + scope.startIndex2 + scope.blockSize2,
               destination + scope.blockSize1);
    return count;
}
} // namespace krel
