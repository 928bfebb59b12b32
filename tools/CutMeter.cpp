#include "CutMeter.h"

#include "dsp/DecibelScale.h"

#include <algorithm>
#include <cmath>

namespace krel
{
using namespace juce;

void CutMeter::prepare (double sampleRate, int latencySamples, bool isBypassed)
{
    // The entries' length as the plug-in's metering feed counts it.
    samplesPerEntry = std::max (1, (int) std::lround (sampleRate * PeakHistoryEntry::periodSeconds));
    // Whole entries before the output's first frame; the one it falls in is kept.
    latency = std::max (0, latencySamples);
    entriesSkipped = latency / samplesPerEntry;
    entriesToSkip = entriesSkipped;
    bypassed = isBypassed;
    cuts.clear();
}

void CutMeter::add (const PeakHistoryEntry* entries, int count)
{
    for (int i = 0; i < count; ++i)
    {
        if (entriesToSkip > 0)
        {
            --entriesToSkip;
            continue;
        }
        const auto& e = entries[i];
        const auto in = DecibelScale::fromGain ((double) std::max (e.inMax, -e.inMin));
        const auto out = DecibelScale::fromGain ((double) std::max (e.outMax, -e.outMin));
        cuts.push_back (bypassed ? 0.0f : (float) std::max (0.0, in - out));
    }
}

void CutMeter::finish (int64 outputFrames)
{
    // The entry of the output's last frame, in the plug-in's time, is the last one kept.
    const auto entries = outputFrames > 0 ? (size_t) ((outputFrames - 1 + latency) / samplesPerEntry - entriesSkipped + 1) : 0;
    if (cuts.size() > entries)
        cuts.resize (entries);
}

double CutMeter::largestCutDb() const
{
    return cuts.empty() ? 0.0 : (double) *std::max_element (cuts.begin(), cuts.end());
}
} // namespace krel
