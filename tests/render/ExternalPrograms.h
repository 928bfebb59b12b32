#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace krel
{
// Programs that share none of krel-render's code (ffmpeg, ffprobe, sox), run to make fixtures and
// to read outputs as a listener's player would. A missing program fails the test: the test command
// installs them.
struct ProgramResult
{
    int status = -1;
    std::string output;   // stdout and stderr together
};

ProgramResult runProgram (const juce::StringArray& arguments);

// ffmpeg quietly, overwriting; a failure fails the test with its command line and output.
void ffmpeg (const juce::StringArray& arguments);
} // namespace krel
