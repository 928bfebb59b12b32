#pragma once

#include "PluginHost.h"
#include "ReferenceSource.h"

namespace krel
{
// What one real-client check found, in a line a person can read.
struct CheckOutcome
{
    bool passed = false;
    juce::String detail;
};

struct CheckContext
{
    PluginHost& host;
    const ReferenceSource& reference;   // the same settings through the product library
    double sampleRate = 48000.0;
    int blockSize = 512;
};

// The rates at which latency and bypass are checked.
inline constexpr double checkedSampleRates[] { 44100.0, 48000.0, 96000.0 };

CheckOutcome checkIdentity (CheckContext&);
CheckOutcome checkParameters (CheckContext&);
CheckOutcome checkLatency (CheckContext&);
CheckOutcome checkBypassDelay (CheckContext&);
CheckOutcome checkStateRoundTrip (CheckContext&);
CheckOutcome checkTruePeakAtCeiling (CheckContext&);
CheckOutcome checkSameOutputAsReference (CheckContext&);
CheckOutcome checkEditor (CheckContext&);
} // namespace krel
