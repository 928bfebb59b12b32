#pragma once

#include "BatchTotals.h"
#include "FileRender.h"
#include "RenderStatus.h"

#include <vector>

namespace krel
{
// The report of a run over several files: each file's report (or its error) and the files taken
// together (BatchTotals), those an earlier run finished included.
struct BatchSummary
{
    struct File
    {
        const FileRender* render = nullptr;
        Failure failure;
    };

    std::vector<File> files;   // rendered (or failed) by this run
    BatchTotals totals;

    juce::var toVar() const;
    juce::String toJson() const;   // {"files": [...], "summary": {...}}
    juce::String toText() const;
};
} // namespace krel
