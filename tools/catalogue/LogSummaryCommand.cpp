/*
 * Rebuilds a batch summary from one or more logs without rendering anything. Records are first
 * folded so that each output keeps its last record, at the position where it first appeared.
 * Failed records then add an error entry and a text line, and done records add their report and
 * loudness blocks to BatchTotals. The result is printed as JSON or as text, and the status is
 * failure if any file failed.
 */
#include "LogSummaryCommand.h"

#include "BatchTotals.h"
#include "PathText.h"
#include "ReportJson.h"
#include "StandardOutput.h"
#include "catalogue/BatchLog.h"
#include "catalogue/BatchLogRecord.h"

#include <iostream>
#include <map>

namespace krel
{
using namespace juce;

LogSummaryCommand::LogSummaryCommand (const RenderOptions& o) : options (o) {}

int LogSummaryCommand::run()
{
    // The last record of each output, in the order outputs first appear.
    std::map<String, size_t> byOutput;
    std::vector<BatchLogRecord> records;
    for (const auto& path : options.inputPaths)
    {
        // Logs are read in the order given, so a later log's record overrides an earlier log's
        // record for the same output. A missing log stops the whole command rather than summing
        // part of the batch.
        const auto log = File::getCurrentWorkingDirectory().getChildFile (path);
        if (! log.existsAsFile())
        {
            std::cerr << "krel-render: no log " << log.getFullPathName() << std::endl;
            return failure;
        }
        Array<var> lines;
        if (auto read = BatchLog::read (log, lines); read.failed())
        {
            std::cerr << "krel-render: " << read.getErrorMessage() << std::endl;
            return failure;
        }
        for (const auto& line : lines)
            if (auto record = BatchLogRecord::fromVar (line))
            {
                // emplace leaves an existing index untouched: the first sight of an output fixes
                // its position, and any later record just replaces that slot. E.g. records for A,
                // B, A give two entries, A first, holding the second A.
                const auto [at, added] = byOutput.emplace (record->output, records.size());
                if (added)
                    records.push_back (std::move (*record));
                else
                    records[at->second] = std::move (*record);
            }
    }

    BatchTotals totals;
    Array<var> files;
    String failures;
    for (const auto& record : records)
    {
        // The summary counts as an album summary if any record was rendered as part of an album.
        totals.album = totals.album || record.album;
        if (! record.done)
        {
            totals.addFailed();
            auto entry = std::make_unique<DynamicObject>();
            entry->setProperty ("input", record.input);
            entry->setProperty ("output", record.output);
            entry->setProperty ("error", record.error);
            files.add (var (entry.release()));
            failures << "failed:           " << PathText::printable (record.input) << ": " << PathText::printable (record.error) << "\n";
            continue;
        }

        const auto blocks = LoudnessBlocks::fromVar (record.loudnessBlocks);
        // A done record without usable loudness blocks cannot go into the joint figures, so the
        // whole command fails instead of reporting partial totals.
        if (! blocks)
        {
            std::cerr << "krel-render: the log's record of " << record.output << " has no loudness blocks "
                      << "(written by an older krel-render?)" << std::endl;
            return failure;
        }
        const auto peak = record.report["output_true_peak_dbtp"];
        // A report without output_true_peak_dbtp adds no peak.
        totals.addRendered (*blocks, peak.isVoid() ? std::nullopt : std::optional<double> ((double) peak), record.albumDriveDb);
        files.add (record.report);
    }

    if (options.json)
    {
        auto document = std::make_unique<DynamicObject>();
        document->setProperty ("files", files);
        document->setProperty ("summary", totals.toVar());
        return StandardOutput::print (ReportJson::toString (var (document.release())) + "\n",
                                      totals.failedCount() > 0 ? failure : success);
    }
    return StandardOutput::print (failures + totals.toText(), totals.failedCount() > 0 ? failure : success);
}
} // namespace krel
