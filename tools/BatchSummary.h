#pragma once

#include "FileRender.h"
#include "RenderStatus.h"

#include <memory>
#include <optional>
#include <vector>

namespace krel
{
// The report of a run over several files: each file's report (or its error) and a summary of the
// files that were rendered taken together (an album with --album).
struct BatchSummary
{
    struct File
    {
        const FileRender* render = nullptr;
        Failure failure;
    };

    std::vector<File> files;
    bool album = false;                   // --album
    std::optional<double> albumDriveDb;   // --album: the one drive all files got, when the target was reached

    juce::var toVar() const;
    juce::String toJson() const;   // {"files": [...], "summary": {...}}
    juce::String toText() const;

private:
    std::vector<const LoudnessMeter*> renderedOutputs() const;
    std::optional<double> highestTruePeakDb() const;
    int failedCount() const;
};
} // namespace krel
