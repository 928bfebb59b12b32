#pragma once

#include <juce_core/juce_core.h>

namespace krel
{
enum ExitStatus
{
    success = 0,
    failure = 1,     // a file could not be read or written, or processing failed
    usageError = 2
};

// A failure with the exit status it calls for; the default is success.
struct Failure
{
    ExitStatus status = success;
    juce::String message;

    bool failed() const   { return status != success; }
};

inline Failure fail (ExitStatus status, const juce::String& message)   { return { status, message }; }
} // namespace krel
