#pragma once

#include <juce_core/juce_core.h>

namespace krel
{
// The inputs a list file names (--files-from LIST, "-" for standard input): one path a line, as an
// IN argument would give it (a file or a folder; relative to the working folder). Blank lines are
// skipped; a line's trailing carriage return is not part of its path.
class FileList
{
public:
    // Fails with the reason when the list cannot be read or is not text.
    static juce::Result read (const juce::String& source, juce::StringArray& paths);
};
} // namespace krel
