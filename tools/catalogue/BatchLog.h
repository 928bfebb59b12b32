#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

namespace krel
{
// A batch's log: one JSON object a line (JSON Lines), appended as each file ends and handed to the
// system at once, so a crash or a killed job loses nothing that was finished. Each line is one
// write() on a descriptor opened for appending. Safe to call from any thread.
class BatchLog
{
public:
    BatchLog() = default;
    ~BatchLog();

    BatchLog (const BatchLog&) = delete;
    BatchLog& operator= (const BatchLog&) = delete;

    // Starts the log with the records to keep from an earlier one (written to a temporary and
    // renamed, so the earlier log survives a failure here), then opens it for appending.
    juce::Result open (const juce::File& file, const juce::Array<juce::var>& keptRecords);

    juce::Result append (const juce::var& record);

    bool isOpen() const   { return descriptor >= 0; }
    const juce::File& getFile() const   { return file; }

    // The complete records of a log, in order; a line that is not a JSON object (the last line of
    // a log whose writer was killed mid-line) is left out. A missing file has none.
    static juce::Result read (const juce::File& file, juce::Array<juce::var>& records);

private:
    juce::File file;
    int descriptor = -1;
    std::mutex lock;
};
} // namespace krel
