#include "BatchSummary.h"

#include "PathText.h"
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
        PathText::addPath (*entry, "input", f.render->getInputFile().getFullPathName());
        PathText::addPath (*entry, "output", f.render->getOutputFile().getFullPathName());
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
    if (album)
        summary->setProperty ("album_drive_db", levelValue (albumDriveDb));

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
            text << "failed:           " << PathText::printable (f.render->getInputFile().getFullPathName()) << ": "
                 << PathText::printable (f.failure.message) << "\n\n";
        else
            text << f.render->getReport().toText() << "\n";
    }

    const auto outputs = renderedOutputs();
    const auto rendered = String ((int) files.size() - failedCount()) + " of " + String ((int) files.size());
    if (album)
        text << "album:            " << rendered << " files rendered"
             << (albumDriveDb ? ", one drive of " + String (*albumDriveDb, 2) + " dB" : String()) << "\n";
    else
        text << "files:            " << rendered << " rendered\n";

    // The files taken together are an album only when --album made them one.
    const auto joint = [this] (const char* albumLabel, const char* allFilesLabel) { return String (album ? albumLabel : allFilesLabel); };
    text << joint ("album integrated: ", "all files integrated: ") << levelText (LoudnessMeter::jointIntegratedLufs (outputs), "LUFS") << "\n"
         << joint ("album range:      ", "all files range:      ") << levelText (LoudnessMeter::jointLoudnessRangeLu (outputs), "LU") << "\n"
         << joint ("album true peak:  ", "all files true peak:  ") << levelText (highestTruePeakDb(), "dBTP") << "\n";
    return text;
}
} // namespace krel
