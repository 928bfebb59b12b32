#pragma once

#include "LoudnessBlocks.h"
#include "catalogue/Shard.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <set>

namespace krel
{
// A batch's files taken together: how many there were, failed or were skipped as finished earlier,
// their joint loudness (from their gating blocks), the highest true peak and the albums' drives.
// Built from the files of a run or from the records of logs alike, so a catalogue summed up from its
// parts' logs reads exactly as one run over the whole of it.
class BatchTotals
{
public:
    void addRendered (const LoudnessBlocks& outputBlocks, std::optional<double> truePeakDb,
                      std::optional<double> albumDriveDb);
    void addFailed()                    { ++files; ++failed; }
    void markSkipped()                  { ++skipped; }   // a file also added, from the log's record

    bool album = false;      // --album or --album-per-folder: the albums' drives are figures
    bool oneAlbum = false;   // --album: the files taken together are the album
    Shard shard;
    int listedFiles = 0;  // in the whole list, every shard's

    // The "summary" object and the closing lines of the text report.
    juce::var toVar() const;
    juce::String toText() const;

    int failedCount() const   { return failed; }

private:
    std::optional<double> singleAlbumDriveDb() const;   // when one album was rendered, its drive

    int files = 0, failed = 0, skipped = 0;
    LoudnessBlocks blocks;
    std::optional<double> highestTruePeakDb;
    std::set<double> albumDrivesDb;
};
} // namespace krel
