#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace krel
{
// Writes to an open file through a buffer, and keeps the system's error number for the first write,
// seek, sync or close that fails (a full disk, a file too large) in a place that outlives the stream:
// an audio writer owns its stream and completes the file while it deletes it. The framework's own
// file stream loses the reason when a write is cut short.
class CheckedFileStream : public juce::OutputStream
{
public:
    // Takes over the descriptor; `firstError` stays 0 while all goes well.
    CheckedFileStream (int fileDescriptor, int& firstError);
    ~CheckedFileStream() override;   // close()

    // Writes the buffer out and syncs the file to disk, so that it is complete before it is renamed.
    void flush() override;
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override;
    bool write (const void* data, size_t numBytes) override;

    // flush() and close the file; false when anything failed since it was opened.
    bool close();

private:
    bool writeOut (const char* data, size_t numBytes);
    bool writeBuffer();
    bool check (bool succeeded);     // false, noting errno, when the call failed
    bool noteError (int errorNumber);   // false

    int descriptor;
    int& error;
    std::vector<char> buffer;
    size_t buffered = 0;
    juce::int64 filePosition = 0;   // where the buffer starts
};
} // namespace krel
