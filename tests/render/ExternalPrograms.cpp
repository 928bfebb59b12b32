/*
 * Runs outside programs as child processes for the tests and collects their combined output and
 * exit status. ffmpeg() puts fixed quiet, overwriting options in front of the caller's arguments.
 */
#include "render/ExternalPrograms.h"

#include <gtest/gtest.h>

namespace krel
{
using namespace juce;

ProgramResult runProgram (const StringArray& arguments)
{
    ProgramResult result;
    ChildProcess process;
    // If the program cannot start, the test gets a non-fatal failure and the result keeps status
    // −1 and empty output.
    if (! process.start (arguments, ChildProcess::wantStdOut | ChildProcess::wantStdErr))
    {
        ADD_FAILURE() << arguments[0] << " could not be started: it must be installed";
        return result;
    }
    // All output is read before the wait; −1 then waits with no time limit.
    result.output = process.readAllProcessOutput().toStdString();
    process.waitForProcessToFinish (-1);
    result.status = (int) process.getExitCode();
    return result;
}

void ffmpeg (const StringArray& arguments)
{
    StringArray all { "ffmpeg", "-nostdin", "-v", "error", "-y" };
    all.addArray (arguments);
    const auto result = runProgram (all);
    EXPECT_EQ (result.status, 0) << all.joinIntoString (" ") << "\n" << result.output;
}
} // namespace krel
