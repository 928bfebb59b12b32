#include "RenderCommand.h"

#include "BatchPlan.h"
#include "DemoSignal.h"
#include "PendingFile.h"
#include "RenderPlot.h"
#include "StandardOutput.h"

#include <algorithm>
#include <iostream>
#include <thread>

namespace krel
{
using namespace juce;

namespace
{
    File fileFromArgument (const String& path)
    {
        return File::getCurrentWorkingDirectory().getChildFile (path);
    }

    void printFailure (const Failure& f)
    {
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
    WorkerPool pool (1);
    if (auto settings = pool.applySettings (options.parameters); settings.failed())
        return exitWith (fail (usageError, settings.getErrorMessage()));

    files.push_back (std::make_unique<FileRender> (options, input, output));
    files.front()->setCodecThreads ((int) std::thread::hardware_concurrency());
    failures.assign (1, files.front()->open());
    if (failures.front().failed())
        return exitWith (failures.front());

    // A percentage only where someone watches a file that takes a while (checking and correcting
    // codecs takes several times a render).
    ProgressDisplay progress (1, files.front()->durationSeconds() > (options.codecSafe ? 2.0 : 10.0));
    renderFiles (pool, progress);

    if (failures.front().failed())
        return exitWith (failures.front());

    const auto& report = files.front()->getReport();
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
    if (entry.delivery < 0)
        return options;

    // A delivery's lossy file is checked through its own codec; its lossless ones through every codec
    // the delivery writes, and any --codec-check besides.
    auto own = std::make_unique<RenderOptions> (options);
    const auto& delivery = options.deliveries[(size_t) entry.delivery];
    if (delivery.codec)
    {
        own->bitrateKbps = delivery.codec->bitrateKbps;
        own->codecChecks.clear();
    }
    else
        for (const auto& other : options.deliveries)
            if (other.codec && std::find (own->codecChecks.begin(), own->codecChecks.end(), *other.codec) == own->codecChecks.end())
                own->codecChecks.push_back (*other.codec);
    entryOptions.push_back (std::move (own));
    return *entryOptions.back();
}

int RenderCommand::runBatch()
{
    BatchPlan plan;
    if (auto planned = BatchPlan::make (options, plan); planned.failed())
        return exitWith (planned);

    const int workers = WorkerPool::workersFor (options.jobs, (int) plan.entries.size());
    WorkerPool pool (workers);
    if (auto settings = pool.applySettings (options.parameters); settings.failed())
        return exitWith (fail (usageError, settings.getErrorMessage()));

    if (auto created = plan.createFolders(); created.failed())
        return exitWith (created);

    for (const auto& entry : plan.entries)
    {
        files.push_back (std::make_unique<FileRender> (optionsFor (entry), entry.input, entry.output));
        // Cores the files leave idle check codecs side by side.
        files.back()->setCodecThreads ((int) std::thread::hardware_concurrency() / workers);
        failures.push_back (files.back()->open());
        if (failures.back().failed())
            printFailure ({ failure, failures.back().message });
    }

    {
        ProgressDisplay progress ((int) files.size());
        if (options.album)
            renderAlbum (pool, progress);
        else
            renderFiles (pool, progress);
    }

    BatchSummary summary;
    summary.album = options.album;
    summary.albumDriveDb = albumDriveDb;
    bool anyFailed = false;
    for (size_t i = 0; i < files.size(); ++i)
    {
        summary.files.push_back ({ files[i].get(), failures[i] });
        anyFailed = anyFailed || failures[i].failed();
    }

    return StandardOutput::print (options.json ? summary.toJson() + "\n" : summary.toText(), anyFailed ? failure : success);
}

void RenderCommand::renderFiles (WorkerPool& pool, ProgressDisplay& progress)
{
    pool.forEach ((int) files.size(), [&] (int i, OfflineRenderer& renderer)
    {
        auto& file = *files[(size_t) i];
        auto& result = failures[(size_t) i];
        if (result.failed())
        {
            progress.fileFinished (i, file.getOutputFile().getFileName(), false);
            return;
        }

        const auto onProgress = [&progress, i] (double fraction) { progress.update (i, fraction); };
        result = renderOneFile (file, renderer, onProgress);
        if (! result.failed())
            result = finishFile (file, progress);

        // IN OUT prints its failure on the way out; a batch says each on stderr as it happens.
        if (options.isBatch() && result.failed())
            progress.printLine ("krel-render: " + result.message);
        progress.fileFinished (i, file.getOutputFile().getFileName(), ! result.failed());
    });
}

Failure RenderCommand::renderAtTarget (FileRender& file, OfflineRenderer& renderer, double targetLufs,
                                       const OfflineRenderer::ProgressCallback& progress)
{
    Failure passFailure;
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
    for (int attempt = 0;; ++attempt)
    {
        if (auto rendered = renderAt(); rendered.failed())
            return rendered;
        if (auto corrected = file.correct (renderer, outcome, correctionProgress); corrected.failed())
            return corrected;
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
        file.setCeilingOverride (ceiling);
        passFailure = renderAt();
        if (! passFailure.failed())
            passFailure = file.correct (renderer, outcome, correctionProgress);
        if (passFailure.failed())
            return std::nullopt;
        return worstOverDb (outcome);
    });
    if (passFailure.failed())
        return passFailure;
    if (! lowered.held)
        return fail (failure, codecsMissed (lowered, renderer.settingsCeilingDb(), { &file }, file.getInputFile().getFileName()));
    return file.deliver();
}

std::optional<double> RenderCommand::jointOutputLoudness() const
{
    std::vector<const LoudnessMeter*> meters;
    for (size_t i = 0; i < files.size(); ++i)
        if (! failures[i].failed())
            meters.push_back (&files[i]->outputLoudness());
    return LoudnessMeter::jointIntegratedLufs (meters);
}

double RenderCommand::worstOverDb (const CorrectionSearch::Outcome& outcome)
{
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
    for (const auto* file : rendered)
        for (const auto& check : file->getCodecChecks())
            if (check.overCeilingDb > 0.0)
                over.addIfNotAlreadyThere (LossyCodecs::describe (check.choice));

    return "no ceiling down to " + String (outcome.ceilingDb, 2) + " dB (at most " + String (maxCodecSafeLoweringDb, 0)
           + " dB under the " + String (requestedDb, 2) + " dB asked for) keeps " + over.joinIntoString (", ")
           + " under the ceiling with " + what + ": at that ceiling it still decodes " + String (outcome.worstOverDb, 2)
           + " dB over; nothing was written";
}

String RenderCommand::searchAlbumDrive (WorkerPool& pool, ProgressDisplay& progress, double targetLufs)
{
    // One pass over every file still in the album, all at the same drive; their joint loudness.
    const auto pass = [&] (bool quick)
    {
        return [&, quick] (double drive) -> std::optional<double>
        {
            pool.forEach ((int) files.size(), [&] (int i, OfflineRenderer& renderer)
            {
                auto& result = failures[(size_t) i];
                if (! result.failed())
                    result = quick ? files[(size_t) i]->measure (renderer, drive, true)
                                   : files[(size_t) i]->render (renderer, drive,
                                                                [&progress, i] (double f) { progress.update (i, f); });
            });

            std::vector<const LoudnessMeter*> meters;
            for (size_t i = 0; i < files.size(); ++i)
                if (! failures[i].failed())
                    meters.push_back (&files[i]->outputLoudness());
            return LoudnessMeter::jointIntegratedLufs (meters);
        };
    };

    DriveSearch search (targetLufs, -maxDriveDb, maxDriveDb);
    const auto outcome = search.find (pass (true), pass (false));
    const auto missed = missedTarget (outcome, "the album");
    if (missed.isEmpty())
        albumDriveDb = outcome.driveDb;
    return missed;
}

void RenderCommand::renderAlbum (WorkerPool& pool, ProgressDisplay& progress)
{
    // Files that did not open are on stderr already.
    std::vector<bool> failedToOpen;
    for (const auto& f : failures)
        failedToOpen.push_back (f.failed());

    const bool anyOpened = std::any_of (failures.begin(), failures.end(), [] (const Failure& f) { return ! f.failed(); });
    String missed;
    std::vector<CorrectionSearch::Outcome> corrections (files.size());
    if (anyOpened && options.codecSafe)
    {
        // One drive for the album, then each file corrected where its codecs go over; the worst a
        // file still goes over after its correction (0 when every one held).
        const auto correctEach = [&]
        {
            pool.forEach ((int) files.size(), [&] (int i, OfflineRenderer& renderer)
            {
                auto& result = failures[(size_t) i];
                if (! result.failed())
                    result = files[(size_t) i]->correct (renderer, corrections[(size_t) i]);
            });
            std::optional<double> worst;
            for (size_t i = 0; i < files.size(); ++i)
                if (! failures[i].failed())
                    worst = std::max (worst.value_or (0.0), worstOverDb (corrections[i]));
            return worst;
        };

        // The album's loudness is that of the files as written: a correction's cost is made up by
        // searching the drive again a little louder.
        double target = *options.targetLufs;
        std::optional<double> worst;
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            missed = searchAlbumDrive (pool, progress, target);
            if (missed.isNotEmpty())
                break;
            worst = correctEach();
            if (worst.value_or (0.0) > 0.0)
                break;
            const auto joint = jointOutputLoudness();
            if (! joint || std::abs (*joint - *options.targetLufs) <= DriveSearch::finalTolerance)
                break;
            target += *options.targetLufs - *joint;
        }
        if (missed.isEmpty() && worst.value_or (0.0) > 0.0)
        {
            // The last resort: one lower ceiling for the whole album.
            OfflineRenderer probe;
            probe.applySettings (options.parameters);
            CeilingSearch search (probe.settingsCeilingDb(), maxCodecSafeLoweringDb);
            const auto outcome = search.find ([&] (double ceiling) -> std::optional<double>
            {
                for (auto& file : files)
                    file->setCeilingOverride (ceiling);
                missed = searchAlbumDrive (pool, progress, *options.targetLufs);
                if (missed.isNotEmpty())
                    return std::nullopt;
                return correctEach();
            });

            if (missed.isEmpty() && ! outcome.held)
            {
                std::vector<const FileRender*> rendered;
                for (size_t i = 0; i < files.size(); ++i)
                    if (! failures[i].failed())
                        rendered.push_back (files[i].get());
                missed = codecsMissed (outcome, probe.settingsCeilingDb(), rendered, "the album");
            }
        }
    }
    else if (anyOpened)
        missed = searchAlbumDrive (pool, progress, *options.targetLufs);

    if (missed.isNotEmpty())
        progress.printLine ("krel-render: " + missed);

    pool.forEach ((int) files.size(), [&] (int i, OfflineRenderer&)
    {
        auto& result = failures[(size_t) i];
        bool shown = failedToOpen[(size_t) i];
        if (! result.failed())
        {
            if (missed.isNotEmpty())
                result = fail (failure, missed);
            else if (options.codecSafe)
                result = files[(size_t) i]->deliver();
            if (! result.failed())
                result = finishFile (*files[(size_t) i], progress);
            shown = missed.isNotEmpty();   // said once for the album, above
        }
        if (result.failed() && ! shown)
            progress.printLine ("krel-render: " + result.message);
        progress.fileFinished (i, files[(size_t) i]->getOutputFile().getFileName(), ! result.failed());
    });
}

String RenderCommand::missedTarget (const DriveSearch::Outcome& outcome, const String& what) const
{
    const auto target = lufsText (*options.targetLufs);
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

    if (options.dither == DitherChoice::tpdf)
    {
        if (file.getReport().outputCodec)
        {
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
    data.ceilingDb = file.getReport().effectiveCeilingDb.value_or (file.getReport().ceilingDb);
    data.targetLufs = options.targetLufs;

    if (auto written = RenderPlot::writePng (data, plotFileFor (file.getOutputFile())); written.failed())
        return fail (failure, written.getErrorMessage());
    return {};
}
} // namespace krel
