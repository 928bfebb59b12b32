/*
 * Accumulates a batch's totals file by file and renders them as the summary object and as the
 * closing text lines. addRendered and addFailed both count a file, so failed is always part of
 * files. The gating blocks of every rendered output are pooled, so the joint loudness and range
 * are taken from all of them together.
 */
#include "BatchTotals.h"

#include "RenderReport.h"

namespace krel
{
using namespace juce;

void BatchTotals::addRendered (const LoudnessBlocks& outputBlocks, std::optional<double> truePeakDb,
                               std::optional<double> albumDriveDb)
{
    ++files;
    blocks.add (outputBlocks);
    // Only a higher peak replaces the kept one; a file without a true peak leaves it unchanged.
    if (truePeakDb && (! highestTruePeakDb || *truePeakDb > *highestTruePeakDb))
        highestTruePeakDb = truePeakDb;
    // Drives go into a set, so files sharing a drive count once: three files all at -2.5 dB leave
    // one value, and singleAlbumDriveDb gives -2.5.
    if (albumDriveDb)
        albumDrivesDb.insert (*albumDriveDb);
}

std::optional<double> BatchTotals::singleAlbumDriveDb() const
{
    // Empty both when no drive was recorded and when two or more distinct drives were (several
    // albums, each at its own).
    return albumDrivesDb.size() == 1 ? std::optional<double> (*albumDrivesDb.begin()) : std::nullopt;
}

var BatchTotals::toVar() const
{
    auto summary = std::make_unique<DynamicObject>();
    summary->setProperty ("files", files);
    summary->setProperty ("failed", failed);
    summary->setProperty ("skipped", skipped);
    summary->setProperty ("integrated_lufs", levelValue (blocks.integratedLufs()));
    summary->setProperty ("loudness_range_lu", levelValue (blocks.loudnessRangeLu()));
    summary->setProperty ("true_peak_dbtp", levelValue (highestTruePeakDb));
    if (album)
        summary->setProperty ("album_drive_db", levelValue (singleAlbumDriveDb()));
    // The shard fields appear only when the run covered part of the list, e.g. "2/4", with
    // listed_files counting the whole list.
    if (! shard.isWholeList())
    {
        summary->setProperty ("shard", String (shard.index) + "/" + String (shard.count));
        summary->setProperty ("listed_files", listedFiles);
    }
    return var (summary.release());
}

String BatchTotals::toText() const
{
    String text;
    // files includes the failures, so 10 files with 2 failed reads "8 of 10".
    const auto rendered = String (files - failed) + " of " + String (files);
    const auto drive = singleAlbumDriveDb();
    if (album)
        text << "album:            " << rendered << " files rendered"
             << (drive ? ", one drive of " + String (*drive, 2) + " dB"
                       : albumDrivesDb.size() > 1 ? ", " + String ((int) albumDrivesDb.size()) + " albums, each at its own drive"
                                                  : String()) << "\n";
    else
        text << "files:            " << rendered << " rendered\n";
    if (skipped > 0)
        text << "skipped:          " << skipped << (skipped == 1 ? " file" : " files") << " finished earlier, as the log says\n";
    if (! shard.isWholeList())
        text << "shard:            " << shard.index << " of " << shard.count << " (" << files << " of " << listedFiles
             << " files in the list)\n";

    // The files taken together are an album only when --album made them one.
    const auto joint = [this] (const char* albumLabel, const char* allFilesLabel) { return String (oneAlbum ? albumLabel : allFilesLabel); };
    text << joint ("album integrated: ", "all files integrated: ") << levelText (blocks.integratedLufs(), "LUFS") << "\n"
         << joint ("album range:      ", "all files range:      ") << levelText (blocks.loudnessRangeLu(), "LU") << "\n"
         << joint ("album true peak:  ", "all files true peak:  ") << levelText (highestTruePeakDb, "dBTP") << "\n";
    return text;
}
} // namespace krel
