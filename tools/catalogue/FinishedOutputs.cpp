/*
 * Indexes earlier log records by output path and answers whether an output may be skipped.
 */
#include "FinishedOutputs.h"

namespace krel
{
using namespace juce;

void FinishedOutputs::add (const Array<var>& records)
{
    // A later record for the same output replaces the earlier one, so records must be added in the
    // order they were written.
    for (const auto& v : records)
        if (auto record = BatchLogRecord::fromVar (v))
            byOutput[record->output] = std::move (*record);
}

const BatchLogRecord* FinishedOutputs::find (const File& input, const File& output, const String& settingsKey,
                                             const FileStamp& inputStamp) const
{
    const auto found = byOutput.find (output.getFullPathName());
    if (found == byOutput.end())
        return nullptr;

    const auto& record = found->second;
    const bool finished = record.done && record.input == input.getFullPathName() && record.settingsKey == settingsKey
                          && inputStamp.size >= 0 && record.inputStamp == inputStamp
                          && output.existsAsFile() && output.getSize() == record.outputSize;
    return finished ? &record : nullptr;
}
} // namespace krel
