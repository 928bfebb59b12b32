#include "BatchSummary.h"

#include "ReportJson.h"

namespace krel
{
using namespace juce;

std::vector<const LoudnessMeter*> BatchSummary::renderedOutputs() const
{
    std::vector<const LoudnessMeter*> meters;
    for (const auto& f : files)
        if (! f.failure.failed())
            meters.push_back (&f.render->outputLoudness());
    return meters;
}

std::optional<double> BatchSummary::highestTruePeakDb() const
{
    std::optional<double> highest;
    for (const auto& f : files)
        if (! f.failure.failed())
            if (const auto peak = f.render->getReport().outputTruePeakDb; peak && (! highest || *peak > *highest))
                highest = peak;
    return highest;
}

std::optional<double> BatchSummary::singleAlbumDriveDb() const
{
    return albumDrivesDb.size() == 1 ? std::optional<double> (*albumDrivesDb.begin()) : std::nullopt;
}

int BatchSummary::failedCount() const
{
    return (int) std::count_if (files.begin(), files.end(), [] (const File& f) { return f.failure.failed(); });
}

var BatchSummary::toVar() const
{
    Array<var> entries;
    for (const auto& f : files)
    {
        if (! f.failure.failed())
        {
            entries.add (f.render->getReport().toVar());
            continue;
        }
        auto entry = std::make_unique<DynamicObject>();
        entry->setProperty ("input", f.render->getInputFile().getFullPathName());
        entry->setProperty ("output", f.render->getOutputFile().getFullPathName());
        entry->setProperty ("error", f.failure.message);
        entries.add (var (entry.release()));
    }

    const auto outputs = renderedOutputs();
    auto summary = std::make_unique<DynamicObject>();
    summary->setProperty ("files", (int) files.size());
    summary->setProperty ("failed", failedCount());
    summary->setProperty ("integrated_lufs", levelValue (LoudnessMeter::jointIntegratedLufs (outputs)));
    summary->setProperty ("loudness_range_lu", levelValue (LoudnessMeter::jointLoudnessRangeLu (outputs)));
    summary->setProperty ("true_peak_dbtp", levelValue (highestTruePeakDb()));
    summary->setProperty ("album_drive_db", levelValue (singleAlbumDriveDb()));
    summary->setProperty ("skipped", skippedFiles);
    if (! shard.isWholeList())
    {
        summary->setProperty ("shard", String (shard.index) + "/" + String (shard.count));
        summary->setProperty ("listed_files", listedFiles);
    }

    auto document = std::make_unique<DynamicObject>();
    document->setProperty ("files", entries);
    document->setProperty ("summary", var (summary.release()));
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
            text << "failed:           " << f.render->getInputFile().getFullPathName() << ": " << f.failure.message << "\n\n";
        else
            text << f.render->getReport().toText() << "\n";
    }

    const auto outputs = renderedOutputs();
    const auto rendered = String ((int) files.size() - failedCount()) + " of " + String ((int) files.size());
    const auto drive = singleAlbumDriveDb();
    if (album)
        text << "album:            " << rendered << " files rendered"
             << (drive ? ", one drive of " + String (*drive, 2) + " dB"
                       : albumDrivesDb.size() > 1 ? ", " + String ((int) albumDrivesDb.size()) + " albums, each at its own drive"
                                                  : String()) << "\n";
    else
        text << "files:            " << rendered << " rendered\n";
    if (skippedFiles > 0)
        text << "skipped:          " << skippedFiles << (skippedFiles == 1 ? " file" : " files")
             << " finished earlier, as the log says\n";
    if (! shard.isWholeList())
        text << "shard:            " << shard.index << " of " << shard.count << " (" << (int) files.size() + skippedFiles
             << " of " << listedFiles << " files in the list)\n";

    text << "album integrated: " << levelText (LoudnessMeter::jointIntegratedLufs (outputs), "LUFS") << "\n"
         << "album range:      " << levelText (LoudnessMeter::jointLoudnessRangeLu (outputs), "LU") << "\n"
         << "album true peak:  " << levelText (highestTruePeakDb(), "dBTP") << "\n";
    return text;
}
} // namespace krel
