#pragma once

#include <juce_core/juce_core.h>

namespace krel
{
// Removes the temporaries that earlier runs on this machine left in a folder when they were killed
// beyond any handler (SIGKILL, a crash, a power cut): the hidden files named by TemporaryName
// whose process no longer exists. Temporaries of live processes and of other machines stay.
class StaleTemporaries
{
public:
    // The first call for a folder sweeps it; later calls for the same folder do nothing, so a
    // batch of thousands of files into one folder reads it once.
    static void sweepOnce (const juce::File& folder);

    // Sweeps now; gives how many it removed.
    static int sweep (const juce::File& folder);
};
} // namespace krel
