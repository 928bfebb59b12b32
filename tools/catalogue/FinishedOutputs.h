#pragma once

#include "catalogue/BatchLogRecord.h"

#include <map>

namespace krel
{
// What earlier logs of a batch say is finished: the last record of each output. An output counts as
// finished only if it was made with the same settings from the input as it is now, and is still on
// disk at the size it was written.
class FinishedOutputs
{
public:
    void add (const juce::Array<juce::var>& records);

    const BatchLogRecord* find (const juce::File& input, const juce::File& output,
                                const juce::String& settingsKey, const FileStamp& inputStamp) const;

private:
    std::map<juce::String, BatchLogRecord> byOutput;
};
} // namespace krel
