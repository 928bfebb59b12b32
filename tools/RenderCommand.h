#pragma once

#include "BatchPlan.h"
#include "BatchSummary.h"
#include "CeilingSearch.h"
#include "DriveSearch.h"
#include "FileRender.h"
#include "ProgressDisplay.h"
#include "RenderOptions.h"
#include "RenderStatus.h"
#include "WorkerPool.h"
#include "catalogue/BatchLog.h"
#include "catalogue/BatchLogRecord.h"
#include "catalogue/SettingsKey.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace krel
{
// What one call of krel-render does: IN OUT, --out-dir DIR IN... or --demo DIR. Each file is
// rendered at the drive given, or at the drive a loudness search finds (per file, or one for all
// with --album), and with --codec-safe at the ceiling a codec search finds (per file, or one for the
// album); files render in parallel; a file that fails does not stop the others.
class RenderCommand
{
public:
    explicit RenderCommand (const RenderOptions& options);

    int run();   // the exit status

private:
    int runSingle (const juce::File& input, const juce::File& output, const juce::File& demoReport = {});
    int runBatch();

    // Renders every file that opened, each to a pending output, then publishes them; fills failures.
    void renderFiles (WorkerPool& pool, ProgressDisplay& progress);
    void renderAlbum (const std::vector<size_t>& album, WorkerPool& pool, ProgressDisplay& progress);
    // The files of each album (all, or with --album-per-folder those of each folder), in the plan's order.
    static std::vector<std::vector<size_t>> albumsOf (const BatchPlan& plan);
    // With --log: leaves out of the plan what an earlier log says is finished, and starts the log
    // with those records.
    Failure skipFinished (BatchPlan& plan);
    // A batch's file i, made and opened when its turn comes.
    Failure openFile (size_t fileIndex);
    // A file's end: its record in the log, the progress, and in a batch its part of the summary,
    // after which the file is let go.
    void fileEnded (size_t fileIndex, ProgressDisplay& progress);
    Failure renderAtTarget (FileRender& file, OfflineRenderer& renderer, double targetLufs,
                            const OfflineRenderer::ProgressCallback& progress);
    // The file at the drive asked for or the loudness target; with --codec-safe, lowered only where a
    // codec checked decodes over the ceiling, and only when that cannot hold, at a lower ceiling.
    Failure renderOneFile (FileRender& file, OfflineRenderer& renderer, const OfflineRenderer::ProgressCallback& progress);
    // How far the correction's last check still went over (0 when it held).
    static double worstOverDb (const CorrectionSearch::Outcome& outcome);
    // The album's drive search at the ceiling set on every file; empty when it reached the target.
    juce::String searchAlbumDrive (const std::vector<size_t>& album, WorkerPool& pool, ProgressDisplay& progress,
                                   double targetLufs);
    // The joint loudness of the album's last renders (each with its correction).
    std::optional<double> jointOutputLoudness (const std::vector<size_t>& album) const;

    // Why no ceiling held for the codecs: the ones still over at the lowest ceiling tried.
    static juce::String codecsMissed (const CeilingSearch::Outcome& outcome, double requestedDb,
                                      const std::vector<const FileRender*>& files, const juce::String& what);
    // Publishes a rendered file and draws its plot.
    Failure finishFile (FileRender& file, ProgressDisplay& progress);

    // Why a target was not reached, or empty when it was.
    juce::String missedTarget (const DriveSearch::Outcome& outcome, const juce::String& what) const;

    // The options of one planned output: the command's own, or a --deliver item's.
    const RenderOptions& optionsFor (const BatchPlan::Entry& entry);

    const RenderOptions& options;
    std::vector<std::unique_ptr<RenderOptions>> deliveryOptions;   // per --deliver item; outlive the files
    std::vector<BatchPlan::Entry> plannedEntries;
    int codecThreadsPerFile = 1;
    std::vector<std::unique_ptr<FileRender>> files;   // a batch's: only those in progress exist
    std::vector<Failure> failures;
    std::vector<BatchSummary::File> finished;         // what the summary keeps of each ended file
    BatchTotals totals;
    std::mutex totalsLock;
    std::vector<std::optional<double>> albumDriveDb;   // per file: its album's drive, when reached
    std::unique_ptr<BatchLog> log;
    std::vector<juce::String> entryKeys;   // per file, for its log record
    std::vector<FileStamp> entryStamps;
    std::vector<BatchLogRecord> skippedRecords;   // finished by an earlier run, as its log says
    std::atomic<bool> logFailed { false };
    std::atomic<bool> floatDitherWarned { false };   // once per run, not once per file
    std::atomic<bool> lossyDitherWarned { false };
};
} // namespace krel
