#pragma once

#include "PluginHost.h"

// What one real-client check found, in a line a person can read.
struct CheckOutcome
{
    bool passed = false;
    juce::String detail;
};

struct CheckContext
{
    PluginHost& host;
    juce::File renderTool;    // krel-render, for the same settings through the product library
    juce::File workFolder;    // scratch files
    double sampleRate = 48000.0;
    int blockSize = 512;
};

CheckOutcome checkIdentity (CheckContext&);
CheckOutcome checkParameters (CheckContext&);
CheckOutcome checkLatency (CheckContext&);
CheckOutcome checkBypassDelay (CheckContext&);
CheckOutcome checkStateRoundTrip (CheckContext&);
CheckOutcome checkSameOutputAsRenderTool (CheckContext&);
