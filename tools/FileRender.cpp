/*
 * FileRender takes one input file to one output file through an OfflineRenderer. open() checks the
 * names and options, opens the input and fixes the word length and dither. measure() runs passes
 * that only feed the loudness meter. render() runs the final pass: either straight into the output
 * writer, after which the written file is read back for its true peak, or, when any codec is
 * checked, undithered onto a MasterTape. From the tape, checkCodecs() plays the master through
 * every codec on several threads, correct() re-renders with the ceiling lowered around the overs
 * until CorrectionSearch settles, and deliver() writes the output from the tape; publish() then
 * makes the pending output visible.
 */
#include "FileRender.h"

#include "CheckedFileStream.h"
#include "CodecCheck.h"
#include "Dither.h"
#include "SettingNames.h"
#include "codec/LossyStreamDecoder.h"
#include "codec/LossyStreamEncoder.h"
#include "dsp/DecibelScale.h"

#include <cmath>
#include <cstring>
#include <iostream>
#include <thread>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace krel
{
using namespace juce;

namespace
{
    // True when both names lead to the same file, through links too.
    bool isSameFile (const File& a, const File& b)
    {
        // Equal names or equal link targets count as the same file without asking the file system.
        if (a == b || a.getLinkedTarget() == b.getLinkedTarget())
            return true;

        // Past the name checks, a name that is not an existing file cannot be the input, so a new
        // output name passes here.
        if (! a.existsAsFile() || ! b.existsAsFile())
            return false;

       #if JUCE_WINDOWS
        // An identifier of 0 means none could be read, so it never matches.
        return a.getFileIdentifier() != 0 && a.getFileIdentifier() == b.getFileIdentifier();
       #else
        // On POSIX the device and inode pair identifies a file; a failing stat on either name
        // counts as different files.
        struct stat sa {}, sb {};
        return stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && stat (b.getFullPathName().toRawUTF8(), &sb) == 0
                && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
       #endif
    }

    // Reads every frame of a written file into the meter, block by block; false when no reader
    // opens it or any read fails.
    bool readWholeFile (AudioFormat& format, const File& file, TruePeakMeter& meter)
    {
        // The released stream goes to the reader, which owns it from here; with true the format
        // also deletes it if opening fails.
        std::unique_ptr<AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
            return false;

        constexpr int blockLength = 8192;
        AudioBuffer<float> block ((int) reader->numChannels, blockLength);
        for (int64 position = 0; position < reader->lengthInSamples; position += blockLength)
        {
            // The last block is short: 20000 frames read as 8192, 8192 and 3616.
            const int numSamples = (int) std::min ((int64) blockLength, reader->lengthInSamples - position);
            if (! reader->read (block.getArrayOfWritePointers(), block.getNumChannels(), position, numSamples))
                return false;
            // Only the frames just read reach the meter, never the stale tail of the block.
            meter.add (block, 0, numSamples);
        }
        return true;
    }
}

FileRender::FileRender (const RenderOptions& o, const File& in, const File& out)
    : options (o), inputFile (in), outputFile (out)
{
}

FileRender::~FileRender() = default;

// Works from the output's name alone, before any input is open. A lossy codec is looked up only
// when no PCM format claims the extension. An unknown extension is no failure here; open() reports
// it.
Failure FileRender::checkOutputOptions (const RenderOptions& options, const File& output)
{
    AudioFileTypes types;
    auto* format = types.formatFor (output);
    const auto codec = format == nullptr ? LossyCodecs::fromExtension (output) : std::nullopt;
    if (codec)
    {
        if (options.sampleFormat != SampleFormat::automatic)
            return fail (usageError, "--bits applies to WAV, FLAC and AIFF outputs; " + output.getFileName()
                                     + " is coded at a bitrate (--bitrate)");
        // Without --bitrate the codec's default is checked.
        const CodecChoice choice { *codec, options.bitrateKbps.value_or (LossyCodecs::defaultBitrateKbps (*codec)) };
        // Checked for stereo since the channel count is not known yet; open() checks again with
        // the input's own count.
        if (auto checked = LossyCodecs::checkBitrate (choice, 2); checked.failed())
            return fail (usageError, "--bitrate: " + checked.getErrorMessage());
    }
    else if (format == nullptr)
        return {};
    else if (options.bitrateKbps)
        return fail (usageError, "--bitrate applies to MP3, AAC (.m4a), Opus and Vorbis (.ogg) outputs, not "
                                 + output.getFileName());
    else if (options.sampleFormat == SampleFormat::float32 && ! AudioFileTypes::canWriteFloat (*format))
        return fail (usageError, "--bits 32f exists only for WAV; FLAC and AIFF take 16 or 24");
    return {};
}

// Usage errors from names and options come first, then the input's kind, then what the opened
// input holds.
Failure FileRender::open()
{
    // A folder or a pipe has its own message, whatever its name says.
    if (auto kind = InputAudioFile::checkKind (inputFile); kind.failed())
        return kind;

    outputFormat = fileTypes.formatFor (outputFile);
    // A lossy output is set up only when no PCM writer format takes the extension, so exactly one
    // of outputFormat and lossyOutput is set past the next check.
    if (outputFormat == nullptr)
        if (const auto codec = LossyCodecs::fromExtension (outputFile))
            lossyOutput = CodecChoice { *codec, options.bitrateKbps.value_or (LossyCodecs::defaultBitrateKbps (*codec)) };

    if (outputFormat == nullptr && ! lossyOutput)
        return fail (usageError, "OUT must be a .wav, .aif, .aiff, .flac, .mp3, .m4a, .opus or .ogg file: "
                                 + outputFile.getFileName());
    if (auto checked = checkOutputOptions (options, outputFile); checked.failed())
        return checked;
    // --codec-safe corrects against codec checks, so without any there would be nothing to correct
    // against.
    if (options.codecSafe && ! hasCodecChecks())
        return fail (usageError, "--codec-safe needs --codec-check or a lossy output (.mp3, .m4a, .opus, .ogg)");
    // Refused before the input is opened or anything written.
    if (isSameFile (inputFile, outputFile))
        return fail (usageError, "OUT is the same file as IN: " + outputFile.getFullPathName());

    // The input is read by what it holds, whatever its name.
    if (auto opened = source.open (inputFile, options.audioStream); opened.failed())
        return opened;

    const auto& reader = source.getReader();
    channels = (int) reader.numChannels;
    sampleRate = reader.sampleRate;
    frames = reader.lengthInSamples;

    if (channels < 1 || channels > 2)
        return fail (failure, "cannot render " + inputFile.getFullPathName() + ": it has " + String (channels)
                              + " channels; Krel takes mono or stereo");
    // Every --codec-check bitrate is checked again, now with the input's real channel count.
    for (const auto& choice : options.codecChecks)
        if (auto checked = LossyCodecs::checkBitrate (choice, channels); checked.failed())
            return fail (usageError, "--codec-check: " + checked.getErrorMessage() + " for " + inputFile.getFileName());
    if (lossyOutput)
        if (auto checked = LossyCodecs::checkBitrate (*lossyOutput, channels); checked.failed())
            return fail (usageError, "--bitrate: " + checked.getErrorMessage() + " for " + inputFile.getFileName());
    // Written negated so that a NaN sample rate fails too; a length of 0 frames passes.
    if (! (sampleRate > 0.0) || frames < 0)
        return fail (failure, "cannot read " + inputFile.getFullPathName() + ": bad sample rate or length");

    // The count goes to the report; read() in runPass turns those samples into silence.
    if (auto counted = source.countNonFiniteSamples(); counted.failed())
        return counted;
    inputTags = source.readTags();
    for (const auto& warning : source.getWarnings())
        std::cerr << "krel-render: warning: " << warning << std::endl;

    // A codec takes the float signal as it is: no word length, no dither.
    bits = lossyOutput ? 32 : AudioFileTypes::bitsToWrite (options.sampleFormat, *outputFormat, source.holdsFloatSamples());
    // --dither tpdf dithers every integer word length; automatic dithers only 16 bits, so a 24-bit
    // output with automatic is not dithered.
    dithered = bits != 32 && (options.dither == DitherChoice::tpdf
                              || (options.dither == DitherChoice::automatic && bits == 16));
    return {};
}

// A non-final pass, quick or at full quality: the write callback only feeds the output loudness
// meter, and nothing is written or taped.
Failure FileRender::measure (OfflineRenderer& renderer, double driveDb, bool quick)
{
    return runPass (renderer, driveDb, quick, false, {});
}

// With a tape and without --codec-safe the output is delivered at once; with --codec-safe the
// caller must run correct() and then deliver(). Without a tape the writer is finished and the file
// read back here.
Failure FileRender::render (OfflineRenderer& renderer, double driveDb, const OfflineRenderer::ProgressCallback& progress)
{
    if (auto rendered = runPass (renderer, driveDb, false, true, progress); rendered.failed())
        return rendered;
    noteRenderer (renderer, driveDb);

    if (tape != nullptr)
    {
        // What a correction costs is measured against the render at the ceiling asked for.
        if (! ceilingOverride)
            masterIntegratedLufs = output.integratedLufs();
        // Cleared so that an earlier correction is not reported for this render.
        correction.reset();
        // --codec-safe corrects the master before anything is written.
        return options.codecSafe ? Failure {} : deliver();
    }

    if (auto finished = writer.finish(); finished.failed())
        return fail (failure, finished.getErrorMessage());

    // The output's true peak is read from the file as written, after quantisation and dither, as any
    // meter that opens it will see it.
    if (auto measured = measureWrittenTruePeak(); measured.failed())
        return measured;
    fillReport();
    return {};
}

// Kept for the report; correct() calls this again after its own passes have prepared the renderer
// anew.
void FileRender::noteRenderer (OfflineRenderer& renderer, double driveDb)
{
    renderedSettings = renderer.describeSettings();
    renderedLatency = renderer.getLatencySamples();
    renderedDriveDb = driveDb;
}

namespace
{
    // The places of an envelope in seconds, for the report and the picture.
    CodecCorrection describeCorrection (const ReductionEnvelope& envelope, double sampleRate)
    {
        // Each place is widened by the hold on both sides: with a hold of 1440 frames at 48 kHz,
        // frames 48000 to 48100 become 0.97 s to about 1.0321 s.
        CodecCorrection c;
        for (const auto& place : envelope.getPlaces())
            c.places.push_back ({ (double) (place.startFrame - envelope.getHoldFrames()) / sampleRate,
                                  (double) (place.endFrame + envelope.getHoldFrames()) / sampleRate, place.reductionDb });
        c.largestReductionDb = envelope.largestReductionDb();
        c.rampSeconds = envelope.getRampFrames() / sampleRate;
        return c;
    }
}

// Needs a render on tape and no dips yet. The search hands each envelope to the callback, which
// renders the master under it onto the tape, checks the codecs and returns their overs, or empty
// when a pass fails.
Failure FileRender::correct (OfflineRenderer& renderer, CorrectionSearch::Outcome& outcome,
                             const OfflineRenderer::ProgressCallback& progress)
{
    jassert (tape != nullptr && ceilingDips.isEmpty());
    // The full reduction reaches a codec frame and more on each side of an over (the largest frames
    // here, Vorbis's long blocks, are 2048 samples at 44.1 kHz); the ramps take as long again, so the
    // ceiling moves slowly enough not to be heard.
    CorrectionSearch::Settings settings;
    // At 44.1 kHz: hold 1323 frames, ramps 2646, and places closer than 4410 frames join.
    settings.holdFrames = (int) std::lround (0.030 * sampleRate);
    settings.rampFrames = (int) std::lround (0.060 * sampleRate);
    settings.joinFrames = (int) std::lround (0.100 * sampleRate);
    settings.maxReductionDb = maxCodecSafeLoweringDb;

    // The callback can only return empty on failure; the reason is kept here and returned once the
    // search ends.
    Failure passFailure;
    int pass = 0;
    // Every over of the last checks, in the master's frames.
    const auto overs = [this]
    {
        std::vector<CorrectionSearch::Over> found;
        for (const auto& check : codecResults)
            for (const auto& over : check.overs)
                found.push_back ({ over.startFrame, over.endFrame, over.overDb });
        return found;
    };
    // True for each codec not yet checked on the current tape.
    const auto missingChecks = [this]
    {
        std::vector<bool> missing;
        for (size_t i = 0; i < codecResults.size(); ++i)
            missing.push_back (i >= checkedOnTape.size() || ! checkedOnTape[i]);
        return missing;
    };
    outcome = CorrectionSearch (settings).find ([&] (const ReductionEnvelope& envelope) -> std::optional<std::vector<CorrectionSearch::Over>>
    {
        // How many passes it takes is not known: each one covers half of what is left.
        const auto passProgress = [&progress, p = pass] (double from, double to)
        {
            return [&progress, p, from, to] (double f)
            {
                if (progress)
                    progress (1.0 - std::pow (0.5, p + from + (to - from) * f));
            };
        };
        ++pass;
        // The first check is of the render already on tape. Later ones check first only the codecs
        // that went over last time; the others only once those hold, on the same render.
        if (! envelope.isEmpty() || ! checksAreCurrent)
        {
            // Codecs with overs in the last checks; with no results yet this is empty, and an
            // empty list makes checkCodecs check every codec.
            std::vector<bool> stubborn;
            for (const auto& check : codecResults)
                stubborn.push_back (! check.overs.empty());
            ceilingDips = envelope;
            passFailure = runPass (renderer, renderedDriveDb, false, true, passProgress (0.0, 0.5));
            if (! passFailure.failed())
                passFailure = checkCodecs (passProgress (0.5, 1.0), stubborn);
            // The remaining codecs are checked on the same render only once the stubborn ones show
            // no over.
            if (! passFailure.failed() && ! checksAreCurrent && overs().empty())
                passFailure = checkCodecs ({}, missingChecks());
            if (passFailure.failed())
                return std::nullopt;
        }
        return overs();
    });
    // Cleared so that no later pass is lowered by this envelope; the corrected master is already
    // on tape.
    ceilingDips = {};
    if (passFailure.failed())
        return passFailure;

    noteRenderer (renderer, renderedDriveDb);
    // Only a correction that held goes to the report: master at −9.0 LUFS and corrected at −9.3
    // LUFS give a cost of 0.3 LU.
    if (outcome.result == CorrectionSearch::Result::held)
    {
        correction = describeCorrection (outcome.envelope, sampleRate);
        correction->passes = outcome.passes;
        if (const auto corrected = output.integratedLufs(); corrected && masterIntegratedLufs)
            correction->loudnessCostLu = *masterIntegratedLufs - *corrected;
    }
    return {};
}

// Needs a render on tape. The output is written from it and read back, any codec not yet checked
// on this tape is checked, and the report is filled.
Failure FileRender::deliver()
{
    jassert (tape != nullptr);
    if (auto written = writeFromTape(); written.failed())
        return written;
    if (auto measured = measureWrittenTruePeak(); measured.failed())
        return measured;

    if (! checksAreCurrent)
        if (auto checked = checkCodecs(); checked.failed())
            return checked;

    // The lossy output's own check also holds what a player decodes from the file as written.
    for (auto& check : codecResults)
        if (check.ownOutput && writtenLossyPeakDb)
        {
            // The larger of the check's peak and the written file's decoded peak, or the written
            // one when the check has none: −0.6 dBTP against a −1.0 dB ceiling is 0.4 dB over.
            check.truePeakDb = std::max (check.truePeakDb.value_or (*writtenLossyPeakDb), *writtenLossyPeakDb);
            check.overCeilingDb = *check.truePeakDb - requestedCeilingDb;
        }
    fillReport();
    // The output is written: the master's temporary goes now, not when the batch ends (a catalogue
    // would otherwise keep one per file on disk).
    tape.reset();
    return {};
}

Failure FileRender::publish()
{
    // A lossy output is published from its pending encoded file, which exists only once
    // writeLossyFromTape has run.
    const auto published = lossyOutput ? (lossyPending != nullptr ? lossyPending->publish()
                                                                   : Result::fail ("nothing rendered for " + outputFile.getFullPathName()))
                                       : writer.publish();
    if (published.failed())
        return fail (failure, published.getErrorMessage());
    return {};
}

bool FileRender::hasCodecChecks() const
{
    return lossyOutput.has_value() || ! options.codecChecks.empty();
}

// The lossy output, if any, always comes first, at index 0, which checkCodecs uses for ownOutput;
// a --codec-check equal to it is not checked twice.
std::vector<CodecChoice> FileRender::codecsToCheck() const
{
    std::vector<CodecChoice> choices;
    if (lossyOutput)
        choices.push_back (*lossyOutput);
    for (const auto& choice : options.codecChecks)
        if (! (lossyOutput && choice == *lossyOutput))   // the output file itself stands for it
            choices.push_back (choice);
    return choices;
}

// which holds a flag per entry of codecsToCheck(); empty means all. Results are worked on a copy,
// so on any failure codecResults keeps its earlier figures, and unselected codecs keep theirs.
Failure FileRender::checkCodecs (const OfflineRenderer::ProgressCallback& progress, const std::vector<bool>& which)
{
    const auto choices = codecsToCheck();
    std::vector<size_t> selected;
    for (size_t i = 0; i < choices.size(); ++i)
        if (which.empty() || which[i])
            selected.push_back (i);
    // Resized only when the codec list changed length, which clears every result.
    if (codecResults.size() != choices.size())
        codecResults.assign (choices.size(), {});
    auto results = codecResults;
    std::vector<Result> outcomes (choices.size(), Result::ok());

    // Codecs side by side: each thread plays the tape once into its share of the codecs.
    const int threads = std::clamp (codecThreads, 1, std::max (1, (int) selected.size()));
    std::atomic<int64> framesDone { 0 };
    // At least 1, so the progress fraction never divides by zero on an empty tape or an empty
    // selection.
    const auto totalFrames = std::max<int64> (1, tape->getFrames() * (int64) selected.size());
    const auto runShare = [&] (int share)
    {
        std::vector<std::unique_ptr<CodecCheck>> checks;
        std::vector<size_t> indices;
        // Round robin: share t takes selected codecs t, t + threads, and so on, so no two threads
        // touch the same index of outcomes or results.
        for (size_t s = (size_t) share; s < selected.size(); s += (size_t) threads)
        {
            const auto i = selected[s];
            auto check = std::make_unique<CodecCheck>();
            outcomes[i] = check->open (choices[i], channels, sampleRate, requestedCeilingDb);
            // A codec that fails to open stops this share before any playback; the failure is
            // reported after the join.
            if (outcomes[i].failed())
                return;
            checks.push_back (std::move (check));
            indices.push_back (i);
        }
        const auto played = tape->play (8192, [&] (AudioBuffer<float>& block, int64, int n)
        {
            for (size_t k = 0; k < checks.size(); ++k)
                if (outcomes[indices[k]] = checks[k]->write (block.getArrayOfReadPointers(), n); outcomes[indices[k]].failed())
                    return false;
            // fetch_add returns the count before the addition, so adding this block again gives
            // the total after it; frames are counted once per codec, matching totalFrames.
            const auto done = framesDone.fetch_add ((int64) n * (int64) checks.size()) + (int64) n * (int64) checks.size();
            // Only share 0, run on the calling thread, reports progress, so the callback is never
            // called from a worker thread.
            if (progress && share == 0)
                progress ((double) done / (double) totalFrames);
            return true;
        });
        for (size_t k = 0; k < checks.size(); ++k)
        {
            const auto i = indices[k];
            if (outcomes[i].wasOk())
                outcomes[i] = played.failed() ? played : checks[k]->finish (results[i]);
            results[i].ownOutput = lossyOutput && i == 0;
        }
    };

    // Shares 1 and up run on worker threads and share 0 here; every worker is joined before
    // outcomes and results are read.
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t)
        workers.emplace_back (runShare, t);
    runShare (0);
    for (auto& worker : workers)
        worker.join();

    // The first failure in codec order is the one reported.
    for (size_t i = 0; i < choices.size(); ++i)
        if (outcomes[i].failed())
            return fail (failure, "cannot check " + outputFile.getFileName() + " through " + LossyCodecs::describe (choices[i])
                                  + ": " + outcomes[i].getErrorMessage());
    codecResults = std::move (results);
    // Earlier flags are kept; runPass clears them whenever a new render goes to tape, so they
    // cover only the current tape.
    checkedOnTape.resize (choices.size(), false);
    for (const auto i : selected)
        checkedOnTape[i] = true;
    checksAreCurrent = std::all_of (checkedOnTape.begin(), checkedOnTape.end(), [] (bool b) { return b; });
    return {};
}

// The undithered master on tape is counted for clips, dithered if asked and measured, then written
// by the PCM writer or the encoder. The meters are prepared anew so that the report's output
// figures are of what is written, not of the taped pass.
Failure FileRender::writeFromTape()
{
    // The output's figures are those of what is written: dithered, or as the codec took it.
    output.prepare (sampleRate, channels);
    outputPeakEntries.prepare (sampleRate);
    outputTruePeak.prepare (channels);
    // Seeded from the output's name as in runPass, so the same name gives the same dither.
    Dither dither (bits, Dither::seedFor (outputFile.getFileName()));
    auto clips = clipCount();
    clippedSamples = 0;
    const auto measure = [&] (AudioBuffer<float>& block, int64, int n)
    {
        clips.add (block, 0, n);
        clippedSamples = clips.count();
        if (dithered)
            dither.process (block, 0, n);
        output.add (block, 0, n);
        outputPeakEntries.add (block, 0, n);
        return true;
    };

    if (lossyOutput)
        return writeLossyFromTape (measure);

    if (auto opened = writer.open (*outputFormat, outputFile, sampleRate, channels, bits, inputTags); opened.failed())
        return fail (failure, opened.getErrorMessage());
    const auto played = tape->play (8192, [&] (AudioBuffer<float>& block, int64 first, int n)
    {
        measure (block, first, n);
        return writer.write (block, 0, n);
    });
    // The writer's own status comes first, since it holds the system's reason for a failed write.
    if (played.failed())
    {
        if (auto written = writer.getWriteStatus(); written.failed())
            return fail (failure, written.getErrorMessage());
        return fail (failure, played.getErrorMessage());
    }
    if (auto finished = writer.finish(); finished.failed())
        return fail (failure, finished.getErrorMessage());
    return {};
}

// The stream records a failed write's system error in lossyWriteError. The inner scope ends the
// encoder and the stream before a failed pending file is discarded.
Failure FileRender::writeLossyFromTape (const MasterTape::Consumer& alsoMeasure)
{
    // Encoded into a hidden file beside the output, published only after the checks.
    lossyPending = std::make_unique<PendingFile> (outputFile);
    lossyWriteError = 0;
    int descriptor = -1;
    if (auto created = lossyPending->create (descriptor); created.failed())
        return fail (failure, created.getErrorMessage());

    Result result = Result::ok();
    {
        CheckedFileStream stream (descriptor, lossyWriteError);
        LossyStreamEncoder encoder;
        result = encoder.openFile (*lossyOutput, channels, sampleRate, inputTags, stream);
        if (result.wasOk())
            result = tape->play (8192, [&] (AudioBuffer<float>& block, int64 first, int n)
            {
                alsoMeasure (block, first, n);
                result = encoder.write (block.getArrayOfReadPointers(), n);
                return result.wasOk();
            });
        if (result.wasOk())
            result = encoder.finish();
        // Read whether or not encoding succeeded.
        codedSampleRate = encoder.codedSampleRate();
        // A failure to close replaces only an ok result, so an earlier error stays the one
        // reported.
        if (! stream.close() && result.wasOk())
            result = Result::fail ("cannot write " + outputFile.getFullPathName() + ": " + String (std::strerror (lossyWriteError)));
    }
    if (result.failed())
    {
        lossyPending->discard();
        return fail (failure, "cannot encode " + outputFile.getFullPathName() + ": " + result.getErrorMessage());
    }
    return {};
}

// Quick passes use the renderer's cheap quality; final passes prepare the input and peak meters
// and either write the output or fill the tape. The read callback takes the input and applies the
// drive; the write callback takes the rendered blocks.
Failure FileRender::runPass (OfflineRenderer& renderer, double driveDb, bool quick, bool final,
                             const OfflineRenderer::ProgressCallback& progress)
{
    renderer.useQuickQuality (quick);
    // The ceiling from the settings is kept before any override applies, so the report shows the
    // ceiling asked for.
    requestedCeilingDb = renderer.settingsCeilingDb();
    renderer.useCeiling (ceilingOverride);
    if (auto prepared = renderer.prepare (sampleRate, channels, options.blockSize, options.realtime); prepared.failed())
        return fail (failure, prepared.getErrorMessage());

    if (! output.prepare (sampleRate, channels))
        return fail (failure, "cannot measure loudness at " + String (sampleRate) + " Hz");

    // Checked through codecs: the final pass goes to the master tape, undithered, and the output is
    // written from it later; otherwise straight into the output.
    const bool toTape = final && hasCodecChecks();
    if (toTape)
    {
        if (tape == nullptr)
            tape = std::make_unique<MasterTape> (outputFile);
        // A new render on tape makes every earlier codec check stale.
        checksAreCurrent = false;
        checkedOnTape.clear();
        if (auto started = tape->start (channels); started.failed())
            return fail (failure, started.getErrorMessage());
    }

    // Cleared first so that a non-final pass never feeds the cut meter.
    renderer.readPeakHistory ({});
    if (final)
    {
        // What the clipper and the guard took away, from the plug-in's own history of the render.
        cutMeter.prepare (sampleRate, renderer.getLatencySamples(), renderer.isBypassed());
        renderer.readPeakHistory ([this] (const PeakHistoryEntry* entries, int n) { cutMeter.add (entries, n); });

        if (! toTape)
            if (auto opened = writer.open (*outputFormat, outputFile, sampleRate, channels, bits, inputTags); opened.failed())
                return fail (failure, opened.getErrorMessage());

        input.prepare (sampleRate, channels);
        inputTruePeak.prepare (channels);
        outputTruePeak.prepare (channels);
        inputPeaks.prepare (sampleRate);
        outputPeakEntries.prepare (sampleRate);
    }

    const float drive = (float) DecibelScale::toGain (driveDb);
    inputHadSound = false;
    Dither dither (bits, Dither::seedFor (outputFile.getFileName()));
    auto clips = clipCount();
    // Reset here only for a direct write; a taped render is counted when writeFromTape writes the
    // output.
    if (final && ! toTape)
        clippedSamples = 0;

    const auto read = [&] (AudioBuffer<float>& block, int64 position, int numSamples)
    {
        if (! source.getReader().read (block.getArrayOfWritePointers(), channels, position, numSamples))
            return false;
        // A damaged float file may hold NaN or infinity (counted and warned about at open): the
        // plug-in takes them as silence, and so does the report, which would otherwise read nonsense levels.
        for (int k = 0; k < channels; ++k)
        {
            float* samples = block.getWritePointer (k);
            for (int i = 0; i < numSamples; ++i)
            {
                samples[i] = std::isfinite (samples[i]) ? samples[i] : 0.0f;
                // Stays false for an input of only zeros or non-finite samples.
                inputHadSound = inputHadSound || samples[i] != 0.0f;
            }
        }
        if (final)
        {
            // The input's own figures, before drive.
            inputTruePeak.add (block, 0, numSamples);
            input.add (block, 0, numSamples);
        }
        // At 0 dB the gain step is skipped.
        if (driveDb != 0.0)
            block.applyGain (0, numSamples, drive);
        if (final)
            inputPeaks.add (block, 0, numSamples);
        return true;
    };

    const auto write = [&] (AudioBuffer<float>& block, int start, int numSamples)
    {
        // The tape takes the master before any clip count or dither; only its loudness is measured
        // here.
        if (toTape)
        {
            output.add (block, start, numSamples);
            return tape->write (block, start, numSamples);
        }
        if (final)
        {
            clips.add (block, start, numSamples);
            clippedSamples = clips.count();
        }
        if (final && dithered)
            dither.process (block, start, numSamples);

        output.add (block, start, numSamples);

        // Non-final passes end at the loudness meter.
        if (! final)
            return true;

        outputPeakEntries.add (block, start, numSamples);
        return writer.write (block, start, numSamples);
    };

    // --codec-safe's local corrections: the ceiling lowered around each place, led by the clipper's
    // 20 ms glide so that the lowered ceiling is reached where it is needed.
    OfflineRenderer::CeilingSchedule schedule;
    const auto baseCeilingDb = ceilingOverride.value_or (requestedCeilingDb);
    // At 48 kHz the lead is 960 frames: each block's ceiling is the base less the largest
    // reduction found from its first frame up to 20 ms past its end, so with a −1.0 dB base and a
    // 0.5 dB dip ahead the block is rendered at −1.5 dB.
    const auto glideLead = (int64) std::ceil (0.020 * sampleRate);
    if (toTape && ! ceilingDips.isEmpty())
        schedule = [this, baseCeilingDb, glideLead] (int64 first, int n)
        {
            return baseCeilingDb - ceilingDips.largestReductionDbIn (first, first + n + glideLead);
        };

    const auto rendered = renderer.render (frames, read, write, progress, schedule);
    renderer.readPeakHistory ({});
    cutMeter.finish (frames);
    // The schedule's changing ceiling is undone, back to the override or none.
    if (schedule)
        renderer.useCeiling (ceilingOverride);
    if (rendered.failed())
    {
        // On a failed render the tape is still finished, since a write failure there carries the
        // system's reason.
        if (toTape)
            if (auto written = tape->finishWriting(); written.failed())
                return fail (failure, written.getErrorMessage());   // with the system's reason: a full disk
        // The writer's status matters only for a direct final write.
        if (auto written = writer.getWriteStatus(); final && ! toTape && written.failed())
            return fail (failure, written.getErrorMessage());
        return fail (failure, rendered.getErrorMessage() + " (" + inputFile.getFileName() + " to "
                              + outputFile.getFileName() + ")");
    }
    if (toTape)
        if (auto written = tape->finishWriting(); written.failed())
            return fail (failure, written.getErrorMessage());
    return {};
}

// A lossy output is read back by decoding its pending file; a PCM output by reading the writer's
// pending file into outputTruePeak, the only place that meter is fed. Every peak meter is then
// finished for the report.
Failure FileRender::measureWrittenTruePeak()
{
    writtenLossyPeakDb.reset();
    if (lossyOutput)
    {
        // Decoded as a player decodes it, block by block, and read by the decoded-peak meter.
        LossyStreamDecoder decoder;
        if (auto opened = decoder.open (lossyPending->getFile()); opened.failed())
            return fail (failure, "cannot read back " + outputFile.getFullPathName() + ": " + opened.getErrorMessage());
        DecodedPeakMeter meter;
        meter.prepare (decoder.numChannels(), decoder.sampleRate(), requestedCeilingDb, 1);
        AudioBuffer<float> block;
        for (;;)
        {
            int got = 0;
            if (auto read = decoder.read (block, 8192, got); read.failed())
                return fail (failure, "cannot read back " + outputFile.getFullPathName() + ": " + read.getErrorMessage());
            // A read that returns no frames marks the end of the stream.
            if (got == 0)
                break;
            meter.add (block.getArrayOfReadPointers(), got);
        }
        meter.finish();
        writtenLossyPeakDb = meter.truePeakDb();
    }
    else if (! readWholeFile (*outputFormat, writer.getPendingFile(), outputTruePeak))
        return fail (failure, "cannot read back " + outputFile.getFullPathName());

    inputTruePeak.finish();
    outputTruePeak.finish();
    inputPeaks.finish();
    outputPeakEntries.finish();
    return {};
}

// The clip count depends on the kind of output: lossy, 32-bit float or integer at the word length
// written.
FullScaleClipCount FileRender::clipCount() const
{
    const auto kind = lossyOutput ? FullScaleClipCount::Output::lossy
                                  : bits == 32 ? FullScaleClipCount::Output::floatFile : FullScaleClipCount::Output::integerFile;
    return FullScaleClipCount (kind, bits);
}

// Copies the figures of the last render and its checks into the report; it reads the peak meters
// as measureWrittenTruePeak left them.
void FileRender::fillReport()
{
    report.inputPath = inputFile.getFullPathName();
    report.outputPath = outputFile.getFullPathName();
    report.sampleRate = sampleRate;
    report.channels = channels;
    report.frames = frames;
    report.inputTruncated = source.isCutShort();
    report.nonFiniteSamples = source.getNonFiniteSamples();
    report.latencySamples = renderedLatency;
    report.bitsWritten = bits;
    report.dithered = dithered;
    report.outputClippedSamples = clippedSamples;
    report.driveDb = renderedDriveDb;
    report.inputTruePeakDb = inputTruePeak.levelDb();
    // A lossy output reports the decoded peak of the file as written.
    report.outputTruePeakDb = lossyOutput ? writtenLossyPeakDb : outputTruePeak.levelDb();
    report.maxCutDb = cutMeter.largestCutDb();
    report.input = LoudnessFigures::of (input);
    report.output = LoudnessFigures::of (output);
    report.settings = renderedSettings;
    report.ceilingDb = requestedCeilingDb;
    // With an override the ceiling actually used is read back from the renderer's described
    // settings.
    if (ceilingOverride)
        report.effectiveCeilingDb = (double) report.settings[Identifier (SettingNames::reportKey (ParamIDs::ceiling))];   // on the parameter's 0.01 dB grid
    report.outputCodec = lossyOutput;
    report.codedSampleRate = codedSampleRate;
    report.codecChecks = codecResults;
    report.correction = correction;
}
} // namespace krel
