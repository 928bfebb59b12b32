#pragma once

#include "FileRender.h"
#include "RenderStatus.h"
#include "catalogue/Shard.h"

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace krel
{
// The report of a run over several files: each file's report (or its error) and a summary of the
// files that were rendered taken together, as one album.
struct BatchSummary
{
    struct File
    {
        const FileRender* render = nullptr;
        Failure failure;
    };

    std::vector<File> files;
    bool album = false;                   // --album
    std::set<double> albumDrivesDb;       // --album: the drives the albums got, where the target was reached
    int skippedFiles = 0;                 // finished by an earlier run (--log)
    Shard shard;
    int listedFiles = 0;                  // in the whole list, every shard's

    juce::var toVar() const;
    juce::String toJson() const;   // {"files": [...], "summary": {...}}
    juce::String toText() const;

private:
    std::vector<const LoudnessMeter*> renderedOutputs() const;
    std::optional<double> highestTruePeakDb() const;
    int failedCount() const;
    std::optional<double> singleAlbumDriveDb() const;   // when one album was rendered, its drive
};
} // namespace krel
