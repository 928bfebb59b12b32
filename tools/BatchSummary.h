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
    // What is kept of an ended file: its paths, its failure or its report (without the peaks drawn
    // in its picture).
    struct File
    {
        juce::File input, output;
        Failure failure;
        RenderReport report;

        static File of (const FileRender& render, const Failure& failure);
    };

    std::vector<File> files;   // rendered (or failed) by this run
    BatchTotals totals;

    juce::var toVar() const;
    juce::String toJson() const;   // {"files": [...], "summary": {...}}
    juce::String toText() const;
};
} // namespace krel
