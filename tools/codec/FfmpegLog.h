#pragma once

#include <juce_core/juce_core.h>

namespace krel
{
// FFmpeg's log never reaches stderr (the tool's stderr is its own): one callback, installed once,
// drops everything except error messages logged on a thread that has a Capture open, which keeps
// them for the error text of the call in progress. Thread-safe: each thread has its own capture.
// Captures nest like scopes: an object that calls FFmpeg over many calls opens one in each call,
// never as a member (two such objects alive at once would unlink each other's).
namespace ffmpeg
{
void silenceLog();   // idempotent; any thread

class LogCapture
{
public:
    LogCapture();    // silenceLog(), then captures this thread's errors until destroyed
    ~LogCapture();
    LogCapture (const LogCapture&) = delete;
    LogCapture& operator= (const LogCapture&) = delete;

    int errorCount() const { return count; }
    juce::String lastError() const { return last; }   // "component: message", empty if none
    void pause (bool paused) { isPaused = paused; }   // errors while paused are not kept
    void clear() { last = {}; count = 0; }

    void add (const juce::String& message);   // from the callback

    static const LogCapture* current();       // this thread's innermost capture, or null

private:
    LogCapture* previous;
    juce::String last;
    int count = 0;
    bool isPaused = false;
};

// FFmpeg's text for an error code, with the last captured error message when there is one.
juce::String describeError (int errorCode, const LogCapture* capture = nullptr);
}
} // namespace krel
