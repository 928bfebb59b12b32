#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <vector>

namespace krel
{
// Progress on stderr, only where someone watches (a terminal): for one file a percentage; for
// several, a line per finished file and an overall line beneath. Safe to call from any thread.
class ProgressDisplay
{
public:
    // `worthShowing` false keeps it silent even on a terminal (a short single file).
    ProgressDisplay (int numFiles, bool worthShowing = true);
    ~ProgressDisplay();

    void update (int fileIndex, double fraction);
    void fileFinished (int fileIndex, const juce::String& name, bool succeeded);

    // A line on stderr that does not run into the progress line.
    void printLine (const juce::String& line);

    static bool stderrIsTerminal();

private:
    void drawStatusLine();
    void clearStatusLine();

    std::mutex lock;
    const bool visible;
    std::vector<double> fractions;
    int finished = 0;
    int lastPercent = -1;
    bool statusShown = false;
};
} // namespace krel
