/*
 * Keeps one status line on stderr that is redrawn in place with a carriage return. Threads
 * reporting on different files share it through one mutex. Each file's fraction is stored, and
 * fractionSum is adjusted by the difference on each change, so the overall share needs no loop.
 * drawStatusLine writes only when the whole percentage changes. printLine and fileFinished clear
 * the line, print, reset lastPercent to force a redraw, and draw it again beneath what they
 * printed.
 */
#include "ProgressDisplay.h"

#include <iostream>
#include <cmath>
#include <string>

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

// A count below 1 still gets one slot, so drawStatusLine never divides by zero. Whether anything
// is shown is decided once, here.
ProgressDisplay::ProgressDisplay (int numFiles, bool worthShowing)
    : visible (worthShowing && stderrIsTerminal()), fractions ((size_t) std::max (1, numFiles), 0.0),
      startSeconds (juce::Time::getMillisecondCounterHiRes() / 1000.0)
{
}

juce::String ProgressDisplay::batchStatus (int done, int failedFiles, int total, double fraction, double elapsedSeconds)
{
    juce::String text;
    text << done << " done, ";
    if (failedFiles > 0)
        text << failedFiles << " failed, ";
    text << (total - done - failedFiles) << " left, " << (int) (fraction * 100.0) << "%";

    // The rate so far, once there is enough of it to go by.
    if (fraction < 0.01 || fraction >= 1.0 || elapsedSeconds < 5.0)
        return text;
    // The time left is elapsed × (1 − fraction) / fraction. For 120 s at 25%: 360 s, then (360 +
    // 30) / 60 = 6, giving "about 6 min left".
    const auto left = (int) std::lround (elapsedSeconds * (1.0 - fraction) / fraction);
    if (left < 60)
        return text + ", under a minute left";
    // Adding 30 before dividing rounds to the nearest minute.
    const int minutes = (left + 30) / 60;
    if (minutes < 60)
        return text + ", about " + juce::String (minutes) + " min left";
    // For 3725 s, minutes is 62, shown as "1 h 02 min left".
    return text + ", about " + juce::String (minutes / 60) + " h " + juce::String (minutes % 60).paddedLeft ('0', 2) + " min left";
}

ProgressDisplay::~ProgressDisplay()
{
    const std::lock_guard<std::mutex> guard (lock);
    // Clears the line on destruction, so whatever comes next on stderr starts at the left margin.
    clearStatusLine();
}

void ProgressDisplay::update (int fileIndex, double fraction)
{
    // Progress and finished files are ignored when not visible; printLine still prints its line
    // either way.
    if (! visible)
        return;

    const std::lock_guard<std::mutex> guard (lock);
    // fileIndex must be below the count given to the constructor.
    fractionSum += fraction - fractions[(size_t) fileIndex];
    fractions[(size_t) fileIndex] = fraction;
    drawStatusLine();
}

void ProgressDisplay::fileFinished (int fileIndex, const juce::String& name, bool succeeded)
{
    if (! visible)
        return;

    const std::lock_guard<std::mutex> guard (lock);
    // A finished file counts in full, whatever fraction it last reported.
    fractionSum += 1.0 - fractions[(size_t) fileIndex];
    fractions[(size_t) fileIndex] = 1.0;
    (succeeded ? finished : failed) += 1;

    if (fractions.size() > 1)
    {
        clearStatusLine();
        // Finished-file lines appear only for several files; a single file shows just the
        // percentage.
        std::cerr << "krel-render: [" << (finished + failed) << "/" << fractions.size() << "] " << name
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
    // The running sum drifts by rounding: all files ended is all of the work.
    const bool allEnded = finished + failed == (int) fractions.size();
    // Until every file has ended the share is capped at 0.999, so 100% appears only when all are
    // done. The total is not left to the running sum, which drifts with rounding.
    const double total = allEnded ? 1.0 : std::min (fractionSum / (double) fractions.size(), 0.999);
    const int percent = (int) (total * 100.0);
    // An unchanged percentage skips the write, which keeps terminal traffic low when thousands of
    // updates arrive.
    if (percent == lastPercent)
        return;

    lastPercent = percent;
    statusShown = true;
    if (fractions.size() > 1)
    {
        const double elapsed = juce::Time::getMillisecondCounterHiRes() / 1000.0 - startSeconds;
        std::cerr << "\rkrel-render: " << batchStatus (finished, failed, (int) fractions.size(), total, elapsed) << "   " << std::flush;
    }
    else
        std::cerr << "\rkrel-render: " << percent << "%   " << std::flush;
}

void ProgressDisplay::clearStatusLine()
{
    // Overwrites the line with spaces and returns to the start of it.
    if (statusShown)
        std::cerr << "\r" << std::string (78, ' ') << "\r" << std::flush;
    statusShown = false;
}
} // namespace krel
