#pragma once

#include "dsp/PeakHistoryEntry.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace krel
{
// What the clipper and the true-peak guard took away, read from the plug-in's own peak history (what
// its wave view draws as cut): the processor's input against its output before the make-up gain and
// DELTA, so neither changes the figure. With the plug-in bypassed the output is the input: nothing cut.
class CutMeter
{
public:
    // The history runs in the plug-in's time, `latencySamples` ahead of the output's.
    void prepare (double sampleRate, int latencySamples, bool bypassed);
    void add (const PeakHistoryEntry* entries, int count);
    // Drops what the plug-in ran past the output's last frame.
    void finish (juce::int64 outputFrames);

    // dB, positive; 0 when nothing was cut. Silence counts as -100 dB, the plug-in's "nothing measured".
    double largestCutDb() const;

    // The cut of every 2.5 ms of the output, in dB, for a picture.
    const std::vector<float>& getCutsDb() const   { return cuts; }

private:
    int samplesPerEntry = 120;
    int latency = 0, entriesSkipped = 0, entriesToSkip = 0;
    bool bypassed = false;
    std::vector<float> cuts;
};
} // namespace krel
