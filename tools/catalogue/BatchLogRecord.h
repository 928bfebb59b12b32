#pragma once

#include "catalogue/SettingsKey.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace krel
{
// One line of a batch's log: an output finished (with its report) or failed (with its error), the
// settings it was made with and the input as it was, so that a later run can tell it done.
struct BatchLogRecord
{
    juce::String input, output;
    juce::String settingsKey;
    FileStamp inputStamp;
    bool done = false;
    juce::int64 outputSize = -1;   // done
    juce::String error;            // failed
    juce::var report;              // done: the file's report, as --json gives it
    juce::var loudnessBlocks;      // done: its output's gating blocks (LoudnessBlocks), for joint figures
    bool album = false;            // rendered as part of an album (--album, --album-per-folder)
    std::optional<double> albumDriveDb;   // that album's drive, when it reached the target

    juce::var toVar() const;
    static std::optional<BatchLogRecord> fromVar (const juce::var& record);   // nothing for a line of another shape
};
} // namespace krel
