#pragma once

#include <juce_core/juce_core.h>

#include <iostream>

// Prints each check's outcome and counts them; the summary line is what CI reads.
class CheckLog
{
public:
    bool expect (bool ok, const juce::String& what, const juce::String& detail = {})
    {
        std::cout << (ok ? "ok   " : "FAIL ") << what << (detail.isEmpty() ? "" : " (" + detail + ")") << std::endl;
        (ok ? passed : failed)++;
        return ok;
    }

    void printSummary() const   { std::cout << passed << " passed, " << failed << " failed" << std::endl; }
    int failures() const        { return failed; }

private:
    int passed = 0, failed = 0;
};
