/*
 * Runs krel-render's command: a single IN OUT render, a demo that writes its own input first, or a
 * batch planned by BatchPlan. Each file is a FileRender. It is opened, rendered through an
 * OfflineRenderer from the WorkerPool, corrected for codecs when codec-safe, then finished by
 * publish, warnings and an optional plot. fileEnded then logs it, adds it to the totals and frees
 * it. Batch state lives in vectors indexed by plan entry, each written by the worker that holds
 * that index; the shared totals are changed under totalsLock. With --album one drive is searched
 * per album, and with --log units an earlier run completed are skipped.
 */
#include "RenderCommand.h"

#include "BatchPlan.h"
#include "DemoSignal.h"
#include "PendingFile.h"
#include "RenderPlot.h"
#include "StandardOutput.h"
#include "catalogue/FinishedOutputs.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

namespace krel
{
using namespace juce;

namespace
{
    File fileFromArgument (const String& path)
    {
        // A relative path resolves against the working directory.
        return File::getCurrentWorkingDirectory().getChildFile (path);
    }

    void printFailure (const Failure& f)
    {
        // Only usage errors get the pointer to --help.
        std::cerr << "krel-render: " << f.message << (f.status == usageError ? " (see krel-render --help)" : "")
                  << std::endl;
    }

    // Says what failed and gives the exit status it calls for.
    int exitWith (const Failure& f)
    {
        printFailure (f);
        return f.status;
    }

    String lufsText (double lufs)   { return String (lufs, 2) + " LUFS"; }

    // Float, so that the overs above 0 dBFS reach the clipper.
    Failure writeDemoInput (const File& file)
    {
        const auto audio = makeDemoSignal();
        AtomicAudioFileWriter writer;
        WavAudioFormat wav;
        if (auto opened = writer.open (wav, file, 48000.0, audio.getNumChannels(), 32); opened.failed())
            return fail (failure, opened.getErrorMessage());
        if (! writer.write (audio, 0, audio.getNumSamples()))
            return fail (failure, "cannot write " + file.getFullPathName());
        if (auto committed = writer.commit(); committed.failed())
            return fail (failure, committed.getErrorMessage());
        return {};
    }
}

RenderCommand::RenderCommand (const RenderOptions& o) : options (o) {}

int RenderCommand::run()
{
    if (options.isBatch())
        return runBatch();

    if (! options.demo)
        return runSingle (fileFromArgument (options.inputPath), fileFromArgument (options.outputPath));

    const auto folder = fileFromArgument (options.demoDirectory);
    {
        // Settings first: a bad value must not leave a folder behind.
        OfflineRenderer check;
        // A throwaway renderer checks the settings before the folder is created; it goes out of
        // scope before the real render.
        if (auto settings = check.applySettings (options.parameters); settings.failed())
            return exitWith (fail (usageError, settings.getErrorMessage()));
    }
    if (! folder.isDirectory() && ! folder.createDirectory())
        return exitWith (fail (failure, "cannot create the folder " + folder.getFullPathName()));
    if (auto written = writeDemoInput (folder.getChildFile ("demo-in.wav")); written.failed())
        return exitWith (written);

    return runSingle (folder.getChildFile ("demo-in.wav"), folder.getChildFile ("demo-out.wav"),
                      folder.getChildFile ("demo-report.json"));
}

int RenderCommand::runSingle (const File& input, const File& output, const File& demoReport)
{
    // A single render uses one worker, and a settings error is reported as a usage error.
    WorkerPool pool (1);
    if (auto settings = pool.applySettings (options.parameters); settings.failed())
        return exitWith (fail (usageError, settings.getErrorMessage()));

    files.push_back (std::make_unique<FileRender> (options, input, output));
    // A lone file may use every core for its codec checks.
    files.front()->setCodecThreads ((int) std::thread::hardware_concurrency());
    // failures gets exactly one entry, because renderFiles and fileEnded index it by file.
    failures.assign (1, files.front()->open());
    if (failures.front().failed())
        return exitWith (failures.front());

    // A percentage only where someone watches a file that takes a while (checking and correcting
    // codecs takes several times a render).
    ProgressDisplay progress (1, files.front()->durationSeconds() > (options.codecSafe ? 2.0 : 10.0));
    // files[0] is already open, so renderFiles skips openFile. fileEnded returns before resetting
    // it, which leaves the report readable below.
    renderFiles (pool, progress);

    if (failures.front().failed())
        return exitWith (failures.front());

    const auto& report = files.front()->getReport();
    // A default File means no demo report was asked for.
    if (demoReport != File())
    {
        const auto json = report.toJson() + "\n";
        const auto written = PendingFile::write (demoReport, [&json] (OutputStream& stream)
        {
            return stream.writeText (json, false, false, nullptr);
        });
        if (written.failed())
            return exitWith (fail (failure, written.getErrorMessage()));
    }

    return StandardOutput::print (options.json ? report.toJson() + "\n" : report.toText(), success);
}

const RenderOptions& RenderCommand::optionsFor (const BatchPlan::Entry& entry)
{
    // A negative delivery marks a plain entry, which uses the command's own options.
    if (entry.delivery < 0)
        return options;

    // One set per --deliver item, made before the workers start.
    if (deliveryOptions.empty())
        for (const auto& delivery : options.deliveries)
        {
            // A delivery's lossy file is checked through its own codec; its lossless ones through every
            // codec the delivery writes, and any --codec-check besides.
            auto own = std::make_unique<RenderOptions> (options);
            // For example, with one lossless item and one lossy item at 256 kbps, the lossy file's
            // options take 256 kbps and no checks. The lossless file's options add the lossy codec
            // to its checks, skipping any codec already listed.
            if (delivery.codec)
            {
                own->bitrateKbps = delivery.codec->bitrateKbps;
                own->codecChecks.clear();
            }
            else
                for (const auto& other : options.deliveries)
                    if (other.codec && std::find (own->codecChecks.begin(), own->codecChecks.end(), *other.codec) == own->codecChecks.end())
                        own->codecChecks.push_back (*other.codec);
            deliveryOptions.push_back (std::move (own));
        }
    // The set is built on first use, and runBatch calls this for every entry before the workers
    // start, so the vector is never filled from two threads at once.
    return *deliveryOptions[(size_t) entry.delivery];
}

Failure RenderCommand::openFile (size_t i)
{
    const auto& entry = plannedEntries[i];
    // Replaces whatever FileRender was at this index; the open result becomes the entry's failure
    // or success.
    files[i] = std::make_unique<FileRender> (optionsFor (entry), entry.input, entry.output);
    // Cores the files leave idle check codecs side by side.
    files[i]->setCodecThreads (codecThreadsPerFile);
    return files[i]->open();
}

int RenderCommand::runBatch()
{
    BatchPlan plan;
    if (auto planned = BatchPlan::make (options, plan); planned.failed())
        return exitWith (planned);

    // Finished units are dropped first, so the worker count and every vector below match only the
    // work that is left.
    const auto skipped = skipFinished (plan);
    if (skipped.failed())
        return exitWith (skipped);

    // At least one entry is passed, so an empty plan still sizes a pool.
    const int workers = WorkerPool::workersFor (options.jobs, std::max (1, (int) plan.entries.size()));
    WorkerPool pool (workers);
    if (auto settings = pool.applySettings (options.parameters); settings.failed())
        return exitWith (fail (usageError, settings.getErrorMessage()));

    if (auto created = plan.createFolders(); created.failed())
        return exitWith (created);

    // Files are opened as their turn comes and let go as they end, so a catalogue of any length
    // holds only the files in progress open and in memory.
    plannedEntries = plan.entries;
    for (const auto& entry : plannedEntries)
        optionsFor (entry);
    // For example, 16 cores and 4 workers give 4 codec threads per file. If the core count is
    // reported as 0, the max gives 1.
    codecThreadsPerFile = std::max (1, (int) std::thread::hardware_concurrency() / workers);
    // Sized for the whole plan. Files start null and are opened only when a worker reaches them.
    files.resize (plannedEntries.size());
    failures.resize (plannedEntries.size());
    finished.resize (plannedEntries.size());
    albumDriveDb.resize (plannedEntries.size());

    totals.album = options.album;
    totals.oneAlbum = options.album && ! options.albumPerFolder;
    totals.shard = options.shard;
    totals.listedFiles = plan.listedFiles;
    // Skipped files still count in the totals, using the blocks and peak from the log; a missing
    // peak is counted as none.
    for (const auto& record : skippedRecords)
    {
        const auto blocks = LoudnessBlocks::fromVar (record.loudnessBlocks);
        const auto peak = record.report["output_true_peak_dbtp"];
        totals.addRendered (blocks.value_or (LoudnessBlocks {}), peak.isVoid() ? std::nullopt : std::optional<double> ((double) peak),
                            record.albumDriveDb);
        totals.markSkipped();
    }

    {
        // Scoped so that the display's destructor clears the status line before the summary
        // reaches stdout.
        ProgressDisplay progress ((int) files.size());
        if (options.album)
            for (const auto& album : albumsOf (plan))
                renderAlbum (album, pool, progress);
        else
            renderFiles (pool, progress);
    }

    BatchSummary summary;
    summary.files = std::move (finished);
    summary.totals = totals;
    // A failed log append makes the exit status a failure even when every file rendered.
    bool anyFailed = logFailed.load();
    for (const auto& f : failures)
        anyFailed = anyFailed || f.failed();

    return StandardOutput::print (options.json ? summary.toJson() + "\n" : summary.toText(), anyFailed ? failure : success);
}

std::vector<std::vector<size_t>> RenderCommand::albumsOf (const BatchPlan& plan)
{
    std::map<int, size_t> byUnit;
    std::vector<std::vector<size_t>> albums;
    for (size_t i = 0; i < plan.entries.size(); ++i)
    {
        // The map gives each unit's album index on first sight, so albums keep the order of first
        // appearance. Units 3, 3, 7, 3 give {0, 1, 3} and {2}.
        const auto [at, added] = byUnit.emplace (plan.entries[i].unit, albums.size());
        if (added)
            albums.emplace_back();
        albums[at->second].push_back (i);
    }
    return albums;
}

Failure RenderCommand::skipFinished (BatchPlan& plan)
{
    // Without --log nothing is skipped and log stays null, so fileEnded writes no records and
    // never reads entryKeys or entryStamps.
    if (options.logPath.isEmpty())
        return {};

    const auto logFile = fileFromArgument (options.logPath);
    Array<var> earlier;
    if (auto read = BatchLog::read (logFile, earlier); read.failed())
        return fail (failure, read.getErrorMessage());
    FinishedOutputs earlierRuns;
    earlierRuns.add (earlier);

    // Each output's key: the settings, and with --album its album's files as they are (a track
    // added or changed moves the album's drive).
    const auto settings = SettingsKey::of (options);
    // One line per member (path, size, modification time), so any member added or changed alters
    // every member's key.
    std::map<int, String> albumMembers;
    std::vector<FileStamp> stamps;
    for (const auto& entry : plan.entries)
    {
        stamps.push_back (FileStamp::of (entry.input));
        if (options.album)
            albumMembers[entry.unit] << entry.input.getFullPathName() << " " << String (stamps.back().size) << " "
                                     << String (stamps.back().modifiedNs) << "\n";
    }

    // A unit is skipped whole, or done again whole.
    std::map<int, bool> unitFinished;
    std::vector<const BatchLogRecord*> records;
    std::vector<String> keys;
    for (size_t i = 0; i < plan.entries.size(); ++i)
    {
        const auto& entry = plan.entries[i];
        keys.push_back (options.album ? SettingsKey::extended (settings, albumMembers[entry.unit]) : settings);
        records.push_back (earlierRuns.find (entry.input, entry.output, keys.back(), stamps[i]));
        // With --plot a missing picture marks the unit as not done, so it is rendered again.
        const bool plotThere = ! options.plot || plotFileFor (entry.output).existsAsFile();
        // emplace keeps the first value for a unit, and each member then ANDs into it; one
        // unfinished member redoes the whole unit.
        auto& unit = unitFinished.emplace (entry.unit, true).first->second;
        unit = unit && records.back() != nullptr && plotThere;
    }

    std::vector<BatchPlan::Entry> left;
    Array<var> kept;
    for (size_t i = 0; i < plan.entries.size(); ++i)
    {
        const auto& entry = plan.entries[i];
        if (! unitFinished[entry.unit])
        {
            left.push_back (entry);
            // entryKeys and entryStamps are pushed in step with the remaining entries, so they
            // share plan.entries' indexes after the move.
            entryKeys.push_back (keys[i]);
            entryStamps.push_back (stamps[i]);
        }
        else
        {
            // Records of skipped files are carried into the new log that open writes.
            kept.add (records[i]->toVar());
            skippedRecords.push_back (*records[i]);
        }
    }
    plan.entries = std::move (left);

    log = std::make_unique<BatchLog>();
    if (auto opened = log->open (logFile, kept); opened.failed())
        return fail (failure, opened.getErrorMessage());
    return {};
}

void RenderCommand::fileEnded (size_t i, ProgressDisplay& progress)
{
    const auto& file = *files[i];
    const bool succeeded = ! failures[i].failed();
    if (log != nullptr)
    {
        BatchLogRecord record;
        record.input = file.getInputFile().getFullPathName();
        record.output = file.getOutputFile().getFullPathName();
        record.settingsKey = entryKeys[i];
        record.inputStamp = entryStamps[i];
        record.done = succeeded;
        record.album = options.album;
        record.albumDriveDb = albumDriveDb[i];
        if (succeeded)
        {
            record.outputSize = file.getOutputFile().getSize();
            record.report = file.getReport().toVar();
            record.loudnessBlocks = file.outputLoudness().blocks().toVar();
        }
        else
            record.error = failures[i].message;

        // exchange lets only the first append failure of the run be printed.
        if (auto appended = log->append (record.toVar()); appended.failed() && ! logFailed.exchange (true))
            progress.printLine ("krel-render: " + appended.getErrorMessage());
    }
    progress.fileFinished ((int) i, file.getOutputFile().getFileName(), succeeded);

    // A single render stops here, keeping its FileRender for runSingle to read the report.
    if (! options.isBatch())
        return;
    {
        std::lock_guard<std::mutex> lock (totalsLock);
        if (succeeded)
            totals.addRendered (file.outputLoudness().blocks(), file.getReport().outputTruePeakDb, albumDriveDb[i]);
        else
            totals.addFailed();
    }
    finished[i] = BatchSummary::File::of (file, failures[i]);
    // The FileRender is freed once it is summarised, which bounds memory to the files in progress.
    files[i].reset();
}

void RenderCommand::renderFiles (WorkerPool& pool, ProgressDisplay& progress)
{
    pool.forEach ((int) files.size(), [&] (int i, OfflineRenderer& renderer)
    {
        auto& result = failures[(size_t) i];
        if (files[(size_t) i] == nullptr)
        {
            result = openFile ((size_t) i);
            if (result.failed())
            {
                progress.printLine ("krel-render: " + result.message);
                // An open failure still goes through fileEnded, so the log and the totals record
                // it.
                fileEnded ((size_t) i, progress);
                return;
            }
        }
        auto& file = *files[(size_t) i];

        const auto onProgress = [&progress, i] (double fraction) { progress.update (i, fraction); };
        result = renderOneFile (file, renderer, onProgress);
        if (! result.failed())
            result = finishFile (file, progress);

        // IN OUT prints its failure on the way out; a batch says each on stderr as it happens.
        if (options.isBatch() && result.failed())
            progress.printLine ("krel-render: " + result.message);
        fileEnded ((size_t) i, progress);
    });
}

Failure RenderCommand::renderAtTarget (FileRender& file, OfflineRenderer& renderer, double targetLufs,
                                       const OfflineRenderer::ProgressCallback& progress)
{
    Failure passFailure;
    // Each pass returns a callback for the search. A quick pass measures and a full pass renders
    // with progress. A failure leaves no loudness and is kept in passFailure, which is checked
    // after the search.
    const auto pass = [&] (bool quick)
    {
        return [&, quick] (double drive) -> std::optional<double>
        {
            passFailure = quick ? file.measure (renderer, drive, true) : file.render (renderer, drive, progress);
            if (passFailure.failed())
                return std::nullopt;
            return file.outputLoudness().integratedLufs();
        };
    };

    DriveSearch search (targetLufs, -maxDriveDb, maxDriveDb);
    const auto outcome = search.find (pass (true), pass (false));
    if (passFailure.failed())
        return passFailure;

    // Silence in a file too short to measure gets its own message instead of "is silent".
    if (outcome.result == DriveSearch::Result::silent && file.isTooShortForLoudness())
        return fail (failure, "cannot reach " + lufsText (*options.targetLufs) + ": " + file.getInputFile().getFileName()
                              + " is too short to measure loudness (" + String (file.getFrames())
                              + (file.getFrames() == 1 ? " sample" : " samples") + "; at least 0.4 s needed)");

    if (const auto missed = missedTarget (outcome, file.getInputFile().getFileName()); missed.isNotEmpty())
        return fail (failure, missed);
    return {};
}

Failure RenderCommand::renderOneFile (FileRender& file, OfflineRenderer& renderer,
                                      const OfflineRenderer::ProgressCallback& progress)
{
    // The loudness asked for is that of the output as written, so a correction's cost is made up by
    // rendering again a little louder.
    std::optional<double> target = options.targetLufs;
    // In codec-safe mode the render fills the first third of the progress.
    const OfflineRenderer::ProgressCallback renderProgress = [&progress, this] (double f)
    {
        if (progress)
            progress (options.codecSafe ? f / 3.0 : f);
    };
    const auto renderAt = [&]
    {
        return target ? renderAtTarget (file, renderer, *target, renderProgress)
                      : file.render (renderer, options.driveDb, renderProgress);
    };
    if (! options.codecSafe)
        return renderAt();

    // First at the ceiling asked for, lowered only where a codec goes over. The first render shows as
    // the first third of the progress, its corrections as the rest.
    const OfflineRenderer::ProgressCallback correctionProgress = [&progress] (double f) { if (progress) progress ((1.0 + 2.0 * f) / 3.0); };
    CorrectionSearch::Outcome outcome;
    // A corrected file whose loudness misses the target by more than finalTolerance is rendered
    // again with the gap added. For a -14 target and -14.6 output, the next target is -13.4.
    // attempt < 2 limits this to three renders before delivery.
    for (int attempt = 0;; ++attempt)
    {
        if (auto rendered = renderAt(); rendered.failed())
            return rendered;
        if (auto corrected = file.correct (renderer, outcome, correctionProgress); corrected.failed())
            return corrected;
        // If the correction did not hold, the loop is left for the ceiling search below.
        if (outcome.result != CorrectionSearch::Result::held)
            break;
        if (options.targetLufs && attempt < 2)
            if (const auto loudness = file.outputLoudness().integratedLufs())
                if (std::abs (*loudness - *options.targetLufs) > DriveSearch::finalTolerance)
                {
                    *target += *options.targetLufs - *loudness;
                    continue;
                }
        return file.deliver();
    }

    // The last resort: a lower ceiling for the whole file, each try corrected where it still goes over.
    target = options.targetLufs;
    Failure passFailure;
    CeilingSearch search (renderer.settingsCeilingDb(), maxCodecSafeLoweringDb);
    const auto lowered = search.find ([&] (double ceiling) -> std::optional<double>
    {
        // The override stays on the file for the next render and correction.
        file.setCeilingOverride (ceiling);
        passFailure = renderAt();
        if (! passFailure.failed())
            passFailure = file.correct (renderer, outcome, correctionProgress);
        if (passFailure.failed())
            return std::nullopt;
        // The search measures each ceiling by the worst overshoot left, which is 0 once the
        // correction holds.
        return worstOverDb (outcome);
    });
    if (passFailure.failed())
        return passFailure;
    if (! lowered.held)
        return fail (failure, codecsMissed (lowered, renderer.settingsCeilingDb(), { &file }, file.getInputFile().getFileName()));
    return file.deliver();
}

std::optional<double> RenderCommand::jointOutputLoudness (const std::vector<size_t>& album) const
{
    std::vector<const LoudnessMeter*> meters;
    for (const auto i : album)
        if (! failures[i].failed())
            meters.push_back (&files[i]->outputLoudness());
    // Files that failed are left out of the joint loudness.
    return LoudnessMeter::jointIntegratedLufs (meters);
}

double RenderCommand::worstOverDb (const CorrectionSearch::Outcome& outcome)
{
    // A correction that held counts as 0, whatever remains in its list.
    if (outcome.result == CorrectionSearch::Result::held)
        return 0.0;
    double worst = 0.0;
    for (const auto& over : outcome.remaining)
        worst = std::max (worst, over.overDb);
    return worst;
}

String RenderCommand::codecsMissed (const CeilingSearch::Outcome& outcome, double requestedDb,
                                    const std::vector<const FileRender*>& rendered, const String& what)
{
    StringArray over;
    // The codecs named are those with any check over the ceiling in any rendered file, each listed
    // once.
    for (const auto* file : rendered)
        for (const auto& check : file->getCodecChecks())
            if (check.overCeilingDb > 0.0)
                over.addIfNotAlreadyThere (LossyCodecs::describe (check.choice));

    return "no ceiling down to " + String (outcome.ceilingDb, 2) + " dB (at most " + String (maxCodecSafeLoweringDb, 0)
           + " dB under the " + String (requestedDb, 2) + " dB asked for) keeps " + over.joinIntoString (", ")
           + " under the ceiling with " + what + ": at that ceiling it still decodes " + String (outcome.worstOverDb, 2)
           + " dB over; nothing was written";
}

String RenderCommand::searchAlbumDrive (const std::vector<size_t>& album, WorkerPool& pool, ProgressDisplay& progress,
                                        double targetLufs)
{
    // One pass over every file still in the album, all at the same drive; their joint loudness.
    const auto pass = [&] (bool quick)
    {
        return [&, quick] (double drive) -> std::optional<double>
        {
            // Every album member still succeeding is rendered at the same drive, in parallel. A
            // member that fails drops out of later passes and out of the joint loudness.
            pool.forEach ((int) album.size(), [&] (int member, OfflineRenderer& renderer)
            {
                const auto i = album[(size_t) member];
                auto& result = failures[i];
                if (! result.failed())
                    result = quick ? files[i]->measure (renderer, drive, true)
                                   : files[i]->render (renderer, drive,
                                                       [&progress, i] (double f) { progress.update ((int) i, f); });
            });
            return jointOutputLoudness (album);
        };
    };

    DriveSearch search (targetLufs, -maxDriveDb, maxDriveDb);
    const auto outcome = search.find (pass (true), pass (false));
    const auto missed = missedTarget (outcome, "the album");
    // The drive is recorded only when the target is reached, and that value then goes into the log
    // and the totals.
    if (missed.isEmpty())
        for (const auto i : album)
            albumDriveDb[i] = outcome.driveDb;
    return missed;
}

void RenderCommand::renderAlbum (const std::vector<size_t>& album, WorkerPool& pool, ProgressDisplay& progress)
{
    // Every member is opened in parallel before any search, since the joint loudness needs them
    // all.
    pool.forEach ((int) album.size(), [&] (int member, OfflineRenderer&)
    {
        const auto i = album[(size_t) member];
        failures[i] = openFile (i);
        if (failures[i].failed())
            progress.printLine ("krel-render: " + failures[i].message);
    });

    // Files that did not open are on stderr already.
    std::vector<bool> failedToOpen;
    // Recorded before the searches: open failures were printed already, so the last pass does not
    // print them again.
    for (const auto i : album)
        failedToOpen.push_back (failures[i].failed());

    const bool anyOpened = std::any_of (album.begin(), album.end(), [this] (size_t i) { return ! failures[i].failed(); });
    String missed;
    std::vector<CorrectionSearch::Outcome> corrections (album.size());
    if (anyOpened && options.codecSafe)
    {
        // One drive for the album, then each file corrected where its codecs go over; the worst a
        // file still goes over after its correction (0 when every one held).
        const auto correctEach = [&]
        {
            pool.forEach ((int) album.size(), [&] (int member, OfflineRenderer& renderer)
            {
                const auto i = album[(size_t) member];
                if (! failures[i].failed())
                    failures[i] = files[i]->correct (renderer, corrections[(size_t) member]);
            });
            std::optional<double> worst;
            for (size_t member = 0; member < album.size(); ++member)
                if (! failures[album[member]].failed())
                    worst = std::max (worst.value_or (0.0), worstOverDb (corrections[member]));
            return worst;
        };

        // The album's loudness is that of the files as written: a correction's cost is made up by
        // searching the drive again a little louder.
        double target = *options.targetLufs;
        std::optional<double> worst;
        // Up to three drive searches. The loop stops when a search misses, when codecs still go
        // over, or when the joint loudness is within finalTolerance.
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            missed = searchAlbumDrive (album, pool, progress, target);
            if (missed.isNotEmpty())
                break;
            worst = correctEach();
            if (worst.value_or (0.0) > 0.0)
                break;
            const auto joint = jointOutputLoudness (album);
            if (! joint || std::abs (*joint - *options.targetLufs) <= DriveSearch::finalTolerance)
                break;
            target += *options.targetLufs - *joint;
        }
        if (missed.isEmpty() && worst.value_or (0.0) > 0.0)
        {
            // The last resort: one lower ceiling for the whole album.
            OfflineRenderer probe;
            // probe only reads the settings' ceiling; the pool already accepted these settings.
            probe.applySettings (options.parameters);
            CeilingSearch search (probe.settingsCeilingDb(), maxCodecSafeLoweringDb);
            const auto outcome = search.find ([&] (double ceiling) -> std::optional<double>
            {
                for (const auto i : album)
                    files[i]->setCeilingOverride (ceiling);
                // Each ceiling tried searches the drive again at the requested target, then
                // corrects every member.
                missed = searchAlbumDrive (album, pool, progress, *options.targetLufs);
                if (missed.isNotEmpty())
                    return std::nullopt;
                return correctEach();
            });

            if (missed.isEmpty() && ! outcome.held)
            {
                std::vector<const FileRender*> rendered;
                for (const auto i : album)
                    if (! failures[i].failed())
                        rendered.push_back (files[i].get());
                missed = codecsMissed (outcome, probe.settingsCeilingDb(), rendered, "the album");
            }
        }
    }
    else if (anyOpened)
        missed = searchAlbumDrive (album, pool, progress, *options.targetLufs);

    if (missed.isNotEmpty())
        progress.printLine ("krel-render: " + missed);

    pool.forEach ((int) album.size(), [&] (int member, OfflineRenderer&)
    {
        const auto i = album[(size_t) member];
        auto& result = failures[i];
        // A missed album message replaces each member's own failure and is printed once above.
        // Members that failed to open were printed when they failed.
        bool shown = failedToOpen[(size_t) member];
        if (! result.failed())
        {
            if (missed.isNotEmpty())
                result = fail (failure, missed);
            else if (options.codecSafe)
                result = files[i]->deliver();
            if (! result.failed())
                result = finishFile (*files[i], progress);
            shown = missed.isNotEmpty();   // said once for the album, above
        }
        if (result.failed() && ! shown)
            progress.printLine ("krel-render: " + result.message);
        fileEnded (i, progress);
    });
}

String RenderCommand::missedTarget (const DriveSearch::Outcome& outcome, const String& what) const
{
    const auto target = lufsText (*options.targetLufs);
    // reached gives an empty string, which callers take as success.
    switch (outcome.result)
    {
        case DriveSearch::Result::reached:
            return {};
        case DriveSearch::Result::silent:
            return "cannot reach " + target + ": " + what + " is silent";
        case DriveSearch::Result::outOfReachAbove:
            return "cannot reach " + target + " with " + what + ": the largest drive (+" + String (maxDriveDb, 0)
                   + " dB) reaches " + lufsText (outcome.loudness) + "; nothing was written";
        case DriveSearch::Result::outOfReachBelow:
            return "cannot reach " + target + " with " + what + ": the smallest drive (-" + String (maxDriveDb, 0)
                   + " dB) gives " + lufsText (outcome.loudness) + "; nothing was written";
        // An unsettled search falls through to the closest-render message below.
        case DriveSearch::Result::unsettled:
            break;
    }
    return "cannot reach " + target + " with " + what + ": the closest render gave " + lufsText (outcome.loudness)
           + " at a drive of " + String (outcome.driveDb, 2) + " dB; nothing was written";
}

Failure RenderCommand::finishFile (FileRender& file, ProgressDisplay& progress)
{
    if (auto published = file.publish(); published.failed())
        return published;

    // The warning depends on whether a lossy codec received the overs.
    if (const auto clipped = file.getReport().outputClippedSamples; clipped > 0)
        progress.printLine ("krel-render: warning: " + file.getOutputFile().getFileName() + ": " + String (clipped)
                            + (clipped == 1 ? " sample" : " samples")
                            + (file.getReport().outputCodec
                                   ? " beyond full scale go to the encoder; a player decoding to integer clips them"
                                   : " clipped at full scale; a 32-bit float WAV output (--bits 32f) keeps them"));

    if (options.dither == DitherChoice::tpdf)
    {
        if (file.getReport().outputCodec)
        {
            // exchange makes each warning appear once per run, whichever worker reaches it first.
            if (! lossyDitherWarned.exchange (true))
                progress.printLine ("krel-render: warning: --dither tpdf applies to 16 and 24 bits; lossy outputs "
                                    "are coded from float and take no dither");
        }
        else if (file.getReport().bitsWritten == 32 && ! floatDitherWarned.exchange (true))
            progress.printLine ("krel-render: warning: --dither tpdf applies to 16 and 24 bits; 32-bit float output "
                                "is written without dither");
    }

    if (! options.plot)
        return {};

    RenderPlot::Data data;
    data.report = &file.getReport();
    data.inputPeaks = &file.drivenInputPeaks().getPeaks();
    data.outputPeaks = &file.outputPeaks().getPeaks();
    data.cutsDb = &file.clipperCuts().getCutsDb();
    data.inputShortTerm = &file.inputLoudness().shortTermHistory();
    data.outputShortTerm = &file.outputLoudness().shortTermHistory();
    // An effective ceiling, set when a search lowered it, is plotted in place of the requested
    // one.
    data.ceilingDb = file.getReport().effectiveCeilingDb.value_or (file.getReport().ceilingDb);
    data.targetLufs = options.targetLufs;

    if (auto written = RenderPlot::writePng (data, plotFileFor (file.getOutputFile())); written.failed())
        return fail (failure, written.getErrorMessage());
    return {};
}
} // namespace krel
