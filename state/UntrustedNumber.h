#pragma once

#include <juce_core/juce_core.h>

namespace krel
{
// Numbers read from state data and preset files. The framework's number reader accumulates an
// exponent in an int without a bound, so text such as "1e99999999999" overflows it (undefined
// behaviour) before the value could be judged.
namespace UntrustedNumber
{
    // The value as the framework reads it, or NaN when the value is text holding an exponent of
    // more significant digits than that reader can take.
    double read (const juce::var& value);
}
} // namespace krel
