/*
 * Turns the per-file results of a batch into one report, either as a JSON-ready var or as text.
 * File::of records each file's paths and failure, and also its report when it rendered. toVar and
 * toText then walk the files in order: a rendered file gives its own report, a failed one gives
 * its input path and error, and both close with the totals.
 */
#include "BatchSummary.h"

#include "PathText.h"
#include "ReportJson.h"

namespace krel
{
using namespace juce;

BatchSummary::File BatchSummary::File::of (const FileRender& render, const Failure& failure)
{
    File f { render.getInputFile(), render.getOutputFile(), failure, {} };
    if (! failure.failed())
    {
        f.report = render.getReport();
        // Decoded peaks are emptied from every codec check of the stored report, so each kept
        // entry holds the figures but not the picture data.
        for (auto& check : f.report.codecChecks)
            check.decodedPeaks = {};
    }
    return f;
}

var BatchSummary::toVar() const
{
    Array<var> entries;
    for (const auto& f : files)
    {
        if (! f.failure.failed())
        {
            entries.add (f.report.toVar());
            continue;
        }
        auto entry = std::make_unique<DynamicObject>();
        PathText::addPath (*entry, "input", f.input.getFullPathName());
        PathText::addPath (*entry, "output", f.output.getFullPathName());
        entry->setProperty ("error", f.failure.message);
        entries.add (var (entry.release()));
    }

    auto document = std::make_unique<DynamicObject>();
    document->setProperty ("files", entries);
    document->setProperty ("summary", totals.toVar());
    return var (document.release());
}

String BatchSummary::toJson() const
{
    return ReportJson::toString (toVar());
}

String BatchSummary::toText() const
{
    String text;
    for (const auto& f : files)
    {
        if (f.failure.failed())
            text << "failed:           " << PathText::printable (f.input.getFullPathName()) << ": "
                 << PathText::printable (f.failure.message) << "\n\n";
        else
            text << f.report.toText() << "\n";
    }
    return text + totals.toText();
}
} // namespace krel
