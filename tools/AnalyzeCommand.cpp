/*
 * Measures each input file and writes nothing. The constructor takes the ceiling from the
 * parameter settings, and run() checks it and collects the inputs through BatchPlan::findInputs.
 * run() then shares the inputs among threads, each calling analyse() on its own Analysis slot.
 * analyse() streams the file in fixed blocks through a true-peak meter, a loudness meter and one
 * CodecCheck per requested codec, then fills the slot's figures or returns its failure. After
 * every thread has joined, run() prints warnings and failures to stderr and builds a JSON or text
 * report, in input order, for StandardOutput::print.
 */
#include "AnalyzeCommand.h"

#include "AudioFiles.h"
#include "BatchPlan.h"
#include "CodecCheck.h"
#include "InputAudioFile.h"
#include "LoudnessMeter.h"
#include "PathText.h"
#include "ReportJson.h"
#include "StandardOutput.h"
#include "WorkerPool.h"
#include "plugin/Parameters.h"

#include <atomic>
#include <cmath>
#include <iostream>
#include <thread>

namespace krel
{
using namespace juce;

AnalyzeCommand::AnalyzeCommand (const RenderOptions& o) : options (o)
{
    // The last setting with the ceiling's ID wins; without one, ceilingDb keeps its default of 0.
    for (const auto& setting : options.parameters)
        if (setting.parameterID == ParamIDs::ceiling)
            ceilingDb = setting.value;
}

int AnalyzeCommand::run()
{
    // Checked in run() so that a bad value becomes an exit status; e.g. 1.5 or -30 is refused
    // before any input is opened.
    if (ceilingDb < -24.0 || ceilingDb > 0.0)
    {
        std::cerr << "krel-render: option --ceiling is out of range (-24 to 0): " << ceilingDb << " (see krel-render --help)" << std::endl;
        return usageError;
    }

    std::vector<BatchPlan::Input> inputs;
    if (auto found = BatchPlan::findInputs (options, inputs); found.failed())
    {
        // Failing to find inputs stops the whole run; only a usage error gets the help hint.
        std::cerr << "krel-render: " << found.message << (found.status == usageError ? " (see krel-render --help)" : "") << std::endl;
        return found.status;
    }

    // One slot per input, sized before any thread starts, so no slot moves while workers write
    // into it; each slot is written only by the worker that took its index.
    std::vector<Analysis> analyses (inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
        analyses[i].input = inputs[i].file;

    // Each input is measured on its own thread.
    std::atomic<size_t> next { 0 };
    const auto work = [&]
    {
        // next++ on the atomic hands out each index once, so a worker moves on to the next
        // unmeasured input as soon as it finishes one, and stops once the index passes the end.
        for (size_t i = next++; i < analyses.size(); i = next++)
            analyses[i].failure = analyse (analyses[i]);
    };
    std::vector<std::thread> threads;
    const int workers = WorkerPool::workersFor (options.jobs, (int) analyses.size());
    // The calling thread is one of the workers, so only workers - 1 threads are started; with one
    // worker everything runs here.
    for (int t = 1; t < workers; ++t)
        threads.emplace_back (work);
    work();
    for (auto& thread : threads)
        thread.join();

    bool anyFailed = false;
    // Warnings of all inputs come first, then the failures, each in input order whichever thread
    // finished first.
    for (const auto& analysis : analyses)
        for (const auto& warning : analysis.warnings)
            std::cerr << "krel-render: warning: " << warning << std::endl;
    for (const auto& analysis : analyses)
        if (analysis.failure.failed())
        {
            std::cerr << "krel-render: " << analysis.failure.message << std::endl;
            anyFailed = true;
        }

    // Single means one IN argument naming a file, not a folder, that gave exactly one input:
    // `--analyze a.wav` is single, `--analyze dir` holding one file is not. Only then is the JSON
    // one bare object and the text without a trailing blank line.
    const bool single = options.inputPaths.size() == 1 && analyses.size() == 1 && ! File::getCurrentWorkingDirectory()
                                                                                        .getChildFile (options.inputPaths[0]).isDirectory();
    String report;
    if (options.json)
    {
        if (single)
            report = analyses.front().failure.failed() ? String() : ReportJson::toString (analyses.front().toVar (ceilingDb)) + "\n";
        else
        {
            Array<var> entries;
            // With several inputs, a failed one stays in the list as an entry holding its path and
            // error.
            for (const auto& analysis : analyses)
                entries.add (analysis.toVar (ceilingDb));
            auto object = std::make_unique<DynamicObject>();
            object->setProperty ("files", entries);
            report = ReportJson::toString (var (object.release())) + "\n";
        }
    }
    else
    {
        for (const auto& analysis : analyses)
            if (! analysis.failure.failed())
                report << analysis.toText (ceilingDb) << (single ? "" : "\n");
    }
    // Any failed input makes the exit status a failure, while the report of the others is still
    // printed.
    return StandardOutput::print (report, anyFailed ? failure : success);
}

// Returns the input's failure or an empty Failure. Figures filled before a failure stay in the
// slot, but toVar() and toText() then report the slot only by its error.
Failure AnalyzeCommand::analyse (Analysis& analysis) const
{
    InputAudioFile source;
    if (auto opened = source.open (analysis.input, options.audioStream); opened.failed())
        return opened;
    // Taken right after opening, so these warnings are printed even if measuring fails later.
    analysis.warnings = source.getWarnings();

    const auto& reader = source.getReader();
    analysis.codecName = source.getCodecName();
    analysis.sampleRate = reader.sampleRate;
    analysis.channels = (int) reader.numChannels;
    analysis.frames = reader.lengthInSamples;
    // The counts are stored before this check so the error can name them; only 1 or 2 channels
    // pass.
    if (analysis.channels < 1 || analysis.channels > 2)
        return fail (failure, "cannot measure " + analysis.input.getFullPathName() + ": it has " + String (analysis.channels)
                              + " channels; krel-render measures mono or stereo");
    TruePeakMeter truePeak;
    truePeak.prepare (analysis.channels);
    LoudnessMeter loudness;
    // The loudness meter can refuse the sample rate, which ends this input only.
    if (! loudness.prepare (analysis.sampleRate, analysis.channels))
        return fail (failure, "cannot measure loudness at " + String (analysis.sampleRate) + " Hz: " + analysis.input.getFullPathName());
    std::vector<std::unique_ptr<CodecCheck>> checks;
    const auto checkFailed = [&] (const CodecChoice& choice, const Result& result)
    {
        return fail (failure, "cannot check " + analysis.input.getFileName() + " through " + LossyCodecs::describe (choice)
                              + ": " + result.getErrorMessage());
    };
    // checks[c] and options.codecChecks[c] share an index, which checkFailed relies on to name the
    // codec.
    for (const auto& choice : options.codecChecks)
    {
        checks.push_back (std::make_unique<CodecCheck>());
        if (auto opened = checks.back()->open (choice, analysis.channels, analysis.sampleRate, ceilingDb); opened.failed())
            return checkFailed (choice, opened);
    }

    // Block by block: memory stays the same whatever the file's length.
    constexpr int blockLength = 8192;
    // Allocated once and refilled for every block.
    AudioBuffer<float> block (analysis.channels, blockLength);
    for (int64 position = 0; position < analysis.frames; position += blockLength)
    {
        // The last block is shorter: 20000 frames give blocks of 8192, 8192 and 3616.
        const int n = (int) std::min ((int64) blockLength, analysis.frames - position);
        if (! source.getReader().read (block.getArrayOfWritePointers(), analysis.channels, position, n))
            return fail (failure, "cannot read " + analysis.input.getFullPathName() + " to its end");
        // NaN and infinite samples are replaced before any meter or codec check sees the block, so
        // all of them get the same finite samples.
        for (int k = 0; k < analysis.channels; ++k)
        {
            auto* samples = block.getWritePointer (k);
            for (int i = 0; i < n; ++i)
                samples[i] = std::isfinite (samples[i]) ? samples[i] : 0.0f;   // as a render takes them: silence
        }
        // Only the first n samples are passed on; past n the buffer still holds the previous
        // block.
        truePeak.add (block, 0, n);
        loudness.add (block, 0, n);
        for (size_t c = 0; c < checks.size(); ++c)
            if (auto written = checks[c]->write (block.getArrayOfReadPointers(), n); written.failed())
                return checkFailed (options.codecChecks[c], written);
    }

    // The true peak is read only after finish(), and the codec results are collected in option
    // order so analysis.codecChecks lines up with options.codecChecks.
    truePeak.finish();
    analysis.truePeakDb = truePeak.levelDb();
    analysis.loudness = LoudnessFigures::of (loudness);
    for (size_t c = 0; c < checks.size(); ++c)
    {
        CodecCheckResult check;
        if (auto finished = checks[c]->finish (check); finished.failed())
            return checkFailed (options.codecChecks[c], finished);
        analysis.codecChecks.push_back (std::move (check));
    }
    return {};
}

var AnalyzeCommand::Analysis::toVar (double ceiling) const
{
    auto object = std::make_unique<DynamicObject>();
    PathText::addPath (*object, "input", input.getFullPathName());
    // A failed input gives only its path and error.
    if (failure.failed())
    {
        object->setProperty ("error", failure.message);
        return var (object.release());
    }

    // An empty codec name becomes null rather than an empty string.
    object->setProperty ("codec", codecName.isEmpty() ? var() : var (codecName));
    // A whole rate is written as an integer, e.g. 44100.0 as 44100, while 22050.5 stays
    // fractional.
    object->setProperty ("sample_rate", sampleRate == std::floor (sampleRate) ? var ((int64) sampleRate) : var (sampleRate));
    object->setProperty ("channels", channels);
    object->setProperty ("frames", frames);
    object->setProperty ("true_peak_dbtp", levelValue (truePeakDb));
    object->setProperty ("integrated_lufs", levelValue (loudness.integratedLufs));
    object->setProperty ("loudness_range_lu", levelValue (loudness.loudnessRangeLu));
    object->setProperty ("max_short_term_lufs", levelValue (loudness.maxShortTermLufs));
    object->setProperty ("max_momentary_lufs", levelValue (loudness.maxMomentaryLufs));
    // The same ceiling appears in every entry, since the codec results are judged against it.
    object->setProperty ("ceiling_db", ceiling);

    Array<var> checks;
    for (const auto& check : codecChecks)
        checks.add (codecCheckToVar (check));
    object->setProperty ("codec_checks", checks);
    object->setProperty ("codec_overs", codecOversToVar (codecChecks));
    return var (object.release());
}

String AnalyzeCommand::Analysis::toText (double ceiling) const
{
    String text;
    // The rate is printed with no decimals, and the channel word is singular only for mono.
    text << "input:            " << PathText::printable (input.getFullPathName()) << " (" << String (sampleRate, 0) << " Hz, " << channels
         << (channels == 1 ? " channel, " : " channels, ") << String (frames) << " frames"
         << (codecName.isNotEmpty() ? ", " + codecName : String()) << ")\n"
         << "true peak:        " << levelText (truePeakDb, "dBTP") << "\n"
         << "integrated:       " << levelText (loudness.integratedLufs, "LUFS") << "\n"
         << "loudness range:   " << levelText (loudness.loudnessRangeLu, "LU") << "\n"
         << "max short-term:   " << levelText (loudness.maxShortTermLufs, "LUFS") << "\n"
         << "max momentary:    " << levelText (loudness.maxMomentaryLufs, "LUFS") << "\n";
    for (const auto& check : codecChecks)
        text << codecCheckText (check, ceiling, sampleRate > 0.0 ? (double) frames / sampleRate : 0.0);
    return text;
}
} // namespace krel
