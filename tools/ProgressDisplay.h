#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <vector>

namespace krel
{
// Progress on stderr, only where someone watches (a terminal): for one file a percentage; for
// several, a line per finished file and beneath it the files done, failed and left, the share of
// the work done and, once it can be told, the time left. Safe to call from any thread.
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

    // "12 done, 1 failed, 87 left, 13%, about 4 min left" (the time once it can be told).
    static juce::String batchStatus (int done, int failed, int total, double fraction, double elapsedSeconds);

private:
    void drawStatusLine();
    void clearStatusLine();

    std::mutex lock;
    const bool visible;
    std::vector<double> fractions;
    double fractionSum = 0.0;   // of fractions, kept as they change: a catalogue has thousands
    int finished = 0, failed = 0;
    const double startSeconds;
    int lastPercent = -1;
    bool statusShown = false;
};
} // namespace krel
