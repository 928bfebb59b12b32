/*
 * Reads a --files-from list, from a file or from standard input, into paths, and refuses anything
 * that is not UTF-8 text.
 */
#include "FileList.h"

#include <iostream>
#include <iterator>
#include <string>

namespace krel
{
using namespace juce;

Result FileList::read (const String& source, StringArray& paths)
{
    std::string contents;
    if (source == "-")
    {
        // Standard input is read whole, up to end of file; only a stream error fails, and reaching
        // end of file does not.
        contents.assign (std::istreambuf_iterator<char> (std::cin), std::istreambuf_iterator<char>());
        if (std::cin.bad())
            return Result::fail ("cannot read the list of files from standard input");
    }
    else
    {
        // A relative list path is resolved against the working folder.
        const auto file = File::getCurrentWorkingDirectory().getChildFile (source);
        if (file.isDirectory())
            return Result::fail ("--files-from takes a list file, not a folder: " + file.getFullPathName());
        MemoryBlock block;
        if (! file.existsAsFile() || ! file.loadFileAsData (block))
            return Result::fail ("cannot read the list of files " + file.getFullPathName());
        contents.assign (static_cast<const char*> (block.getData()), block.getSize());
    }

    // A NUL byte or invalid UTF-8 rejects the whole list before any path is added.
    if (contents.find ('\0') != std::string::npos || ! CharPointer_UTF8::isValidString (contents.data(), (int) contents.size()))
        return Result::fail ("the list of files " + (source == "-" ? String ("on standard input") : source)
                             + " is not UTF-8 text with one path a line");

    size_t start = 0;
    while (start < contents.size())
    {
        auto end = contents.find ('\n', start);
        if (end == std::string::npos)
            end = contents.size();
        // Lines are split on newlines, and one trailing carriage return is dropped: "a\r\n\nb"
        // gives "a" and "b". A last line without a newline is still taken, and a line of spaces is
        // kept as it stands.
        auto line = contents.substr (start, end - start);
        if (! line.empty() && line.back() == '\r')
            line.pop_back();
        if (! line.empty())
            paths.add (String::fromUTF8 (line.data(), (int) line.size()));
        start = end + 1;
    }
    return Result::ok();
}
} // namespace krel
