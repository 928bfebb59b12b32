#include "ProgressDisplay.h"

#include <iostream>
#include <numeric>

#if JUCE_WINDOWS
 #include <io.h>
#else
 #include <unistd.h>
#endif

namespace krel
{
bool ProgressDisplay::stderrIsTerminal()
{
   #if JUCE_WINDOWS
    return _isatty (_fileno (stderr)) != 0;
   #else
    return isatty (fileno (stderr)) != 0;
   #endif
}

ProgressDisplay::ProgressDisplay (int numFiles, bool worthShowing)
    : visible (worthShowing && stderrIsTerminal()), fractions ((size_t) std::max (1, numFiles), 0.0)
{
}

ProgressDisplay::~ProgressDisplay()
{
    const std::lock_guard<std::mutex> guard (lock);
    clearStatusLine();
}

void ProgressDisplay::update (int fileIndex, double fraction)
{
    if (! visible)
        return;

    const std::lock_guard<std::mutex> guard (lock);
    fractions[(size_t) fileIndex] = fraction;
    drawStatusLine();
}

void ProgressDisplay::fileFinished (int fileIndex, const juce::String& name, bool succeeded)
{
    if (! visible)
        return;

    const std::lock_guard<std::mutex> guard (lock);
    fractions[(size_t) fileIndex] = 1.0;
    ++finished;

    if (fractions.size() > 1)
    {
        clearStatusLine();
        std::cerr << "krel-render: [" << finished << "/" << fractions.size() << "] " << name
                  << (succeeded ? "" : " failed") << "\n";
        lastPercent = -1;
        drawStatusLine();
    }
}

void ProgressDisplay::printLine (const juce::String& line)
{
    const std::lock_guard<std::mutex> guard (lock);
    clearStatusLine();
    std::cerr << line << std::endl;
    lastPercent = -1;
    if (visible)
        drawStatusLine();
}

void ProgressDisplay::drawStatusLine()
{
    const double total = std::accumulate (fractions.begin(), fractions.end(), 0.0) / (double) fractions.size();
    const int percent = (int) (total * 100.0);
    if (percent == lastPercent)
        return;

    lastPercent = percent;
    statusShown = true;
    std::cerr << "\rkrel-render: ";
    if (fractions.size() > 1)
        std::cerr << finished << "/" << fractions.size() << " files, ";
    std::cerr << percent << "%   " << std::flush;
}

void ProgressDisplay::clearStatusLine()
{
    if (statusShown)
        std::cerr << "\r                                        \r" << std::flush;
    statusShown = false;
}
} // namespace krel
