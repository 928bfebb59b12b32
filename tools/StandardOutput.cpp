/*
 * Writes the report to stdout, flushes it, and turns a failed stream state into failure.
 */
#include "StandardOutput.h"

#include <iostream>

namespace krel
{
int StandardOutput::print (const juce::String& text, int statusIfWritten)
{
    std::cout << text << std::flush;
    if (std::cout.good())
        return statusIfWritten;

    std::cerr << "krel-render: the report could not be written to standard output" << std::endl;
    return failure;
}
} // namespace krel
