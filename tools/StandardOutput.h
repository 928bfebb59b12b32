#pragma once

#include "RenderStatus.h"

#include <juce_core/juce_core.h>

namespace krel
{
// Prints a report on stdout and checks that it got there: a report lost to a full disk or a closed
// file would otherwise pass for success.
class StandardOutput
{
public:
    // The status given when every byte was written; otherwise says so on stderr and gives failure.
    static int print (const juce::String& text, int statusIfWritten);
};
} // namespace krel
