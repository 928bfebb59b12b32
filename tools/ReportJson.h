#pragma once

#include <juce_core/juce_core.h>

namespace krel
{
// A report as one line of JSON, with numbers as short as they were rounded (-9.13, not the
// -9.130000000000001 the framework's writer may print for the same double). Levels are in a
// sensible range, so fixed notation suffices.
namespace ReportJson
{
    juce::String toString (const juce::var& value);
}
} // namespace krel
