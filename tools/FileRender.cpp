#include "FileRender.h"

#include "CheckedFileStream.h"
#include "Dither.h"
#include "CodecCheck.h"
#include "codec/LossyDecoder.h"
#include "codec/LossyEncoder.h"
#include "dsp/DecibelScale.h"

#include <cmath>
#include <cstring>
#include <iostream>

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
        if (a == b || a.getLinkedTarget() == b.getLinkedTarget())
            return true;

        if (! a.existsAsFile() || ! b.existsAsFile())
            return false;

       #if JUCE_WINDOWS
        return a.getFileIdentifier() != 0 && a.getFileIdentifier() == b.getFileIdentifier();
       #else
        struct stat sa {}, sb {};
        return stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && stat (b.getFullPathName().toRawUTF8(), &sb) == 0
                && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
       #endif
    }

    bool readWholeFile (AudioFormat& format, const File& file, TruePeakMeter& meter)
    {
        std::unique_ptr<AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
            return false;

        constexpr int blockLength = 8192;
        AudioBuffer<float> block ((int) reader->numChannels, blockLength);
        for (int64 position = 0; position < reader->lengthInSamples; position += blockLength)
        {
            const int numSamples = (int) std::min ((int64) blockLength, reader->lengthInSamples - position);
            if (! reader->read (block.getArrayOfWritePointers(), block.getNumChannels(), position, numSamples))
                return false;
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

Failure FileRender::open()
{
    // A folder or a pipe has its own message, whatever its name says.
    if (auto kind = InputAudioFile::checkKind (inputFile); kind.failed())
        return kind;

    auto* inputFormat = fileTypes.formatFor (inputFile);
    outputFormat = fileTypes.formatFor (outputFile);
    if (outputFormat == nullptr)
        if (const auto codec = LossyCodecs::fromExtension (outputFile))
            lossyOutput = CodecChoice { *codec, options.bitrateKbps.value_or (LossyCodecs::defaultBitrateKbps (*codec)) };

    if (inputFormat == nullptr && ! LossyDecoder::canDecode (inputFile))
        return fail (inputFile.existsAsFile() ? failure : usageError,
                     "IN must be an audio file (WAV, AIFF, FLAC, or anything FFmpeg decodes: MP3, AAC, Opus, Vorbis...): "
                     + inputFile.getFileName());
    if (outputFormat == nullptr && ! lossyOutput)
        return fail (usageError, "OUT must be a .wav, .aif, .aiff, .flac, .mp3, .m4a, .opus or .ogg file: "
                                 + outputFile.getFileName());
    if (lossyOutput)
    {
        if (options.sampleFormat != SampleFormat::automatic)
            return fail (usageError, "--bits applies to WAV, FLAC and AIFF outputs; " + outputFile.getFileName()
                                     + " is coded at a bitrate (--bitrate)");
        if (auto checked = LossyCodecs::checkBitrate (*lossyOutput, 2); checked.failed())
            return fail (usageError, "--bitrate: " + checked.getErrorMessage());
    }
    else if (options.bitrateKbps)
        return fail (usageError, "--bitrate applies to MP3, AAC (.m4a), Opus and Vorbis (.ogg) outputs, not "
                                 + outputFile.getFileName());
    else if (options.sampleFormat == SampleFormat::float32 && ! AudioFileTypes::canWriteFloat (*outputFormat))
        return fail (usageError, "--bits 32f exists only for WAV; FLAC and AIFF take 16 or 24");
    if (options.codecSafe && ! hasCodecChecks())
        return fail (usageError, "--codec-safe needs --codec-check or a lossy output (.mp3, .m4a, .opus, .ogg)");
    if (isSameFile (inputFile, outputFile))
        return fail (usageError, "OUT is the same file as IN: " + outputFile.getFullPathName());

    if (auto opened = inputFormat != nullptr ? source.open (inputFile, *inputFormat) : source.openDecoded (inputFile);
        opened.failed())
        return opened;

    const auto& reader = source.getReader();
    channels = (int) reader.numChannels;
    sampleRate = reader.sampleRate;
    frames = reader.lengthInSamples;

    if (channels < 1 || channels > 2)
        return fail (failure, "cannot render " + inputFile.getFullPathName() + ": it has " + String (channels)
                              + " channels; Krel takes mono or stereo");
    for (const auto& choice : options.codecChecks)
        if (auto checked = LossyCodecs::checkBitrate (choice, channels); checked.failed())
            return fail (usageError, "--codec-check: " + checked.getErrorMessage() + " for " + inputFile.getFileName());
    if (lossyOutput)
        if (auto checked = LossyCodecs::checkBitrate (*lossyOutput, channels); checked.failed())
            return fail (usageError, "--bitrate: " + checked.getErrorMessage() + " for " + inputFile.getFileName());
    if (! (sampleRate > 0.0) || frames < 0)
        return fail (failure, "cannot read " + inputFile.getFullPathName() + ": bad sample rate or length");

    if (auto counted = source.countNonFiniteSamples(); counted.failed())
        return counted;
    if (lossyOutput)
        inputTags = source.readTags();
    for (const auto& warning : source.getWarnings())
        std::cerr << "krel-render: warning: " << warning << std::endl;

    // A codec takes the float signal as it is: no word length, no dither.
    bits = lossyOutput ? 32 : AudioFileTypes::bitsToWrite (options.sampleFormat, *outputFormat, reader.usesFloatingPointData);
    dithered = bits != 32 && (options.dither == DitherChoice::tpdf
                              || (options.dither == DitherChoice::automatic && bits == 16));
    return {};
}

Failure FileRender::measure (OfflineRenderer& renderer, double driveDb, bool quick)
{
    return runPass (renderer, driveDb, quick, false, {});
}

Failure FileRender::render (OfflineRenderer& renderer, double driveDb, const OfflineRenderer::ProgressCallback& progress)
{
    if (auto rendered = runPass (renderer, driveDb, false, true, progress); rendered.failed())
        return rendered;

    if (lossyOutput)
    {
        if (auto written = writeLossyOutput(); written.failed())
            return written;
    }
    else if (auto finished = writer.finish(); finished.failed())
        return fail (failure, finished.getErrorMessage());

    // The output's true peak is read from the file as written, after quantisation and dither (or
    // the codec), as any meter that opens it will see it.
    if (auto measured = measureWrittenTruePeak(); measured.failed())
        return measured;

    if (auto checked = checkCodecs (requestedCeilingDb); checked.failed())
        return checked;

    fillReport (renderer, driveDb);
    return {};
}

Failure FileRender::publish()
{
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

std::optional<double> FileRender::worstCodecOverDb() const
{
    std::optional<double> worst;
    for (const auto& check : codecResults)
        worst = std::max (worst.value_or (check.overCeilingDb), check.overCeilingDb);
    return worst;
}

Failure FileRender::writeLossyOutput()
{
    // Encoded whole into a hidden file beside the output, published only after the checks.
    lossyPending = std::make_unique<PendingFile> (outputFile);
    lossyWriteError = 0;
    int descriptor = -1;
    if (auto created = lossyPending->create (descriptor); created.failed())
        return fail (failure, created.getErrorMessage());

    EncodeResult encoded;
    Result result = Result::ok();
    {
        CheckedFileStream stream (descriptor, lossyWriteError);
        result = LossyEncoder::encode (*lossyOutput, renderedAudio, sampleRate, inputTags, stream, encoded);
        if (! stream.close() && result.wasOk())
            result = Result::fail ("cannot write " + outputFile.getFullPathName() + ": "
                                   + String (std::strerror (lossyWriteError)));
    }
    if (result.failed())
    {
        lossyPending->discard();
        return fail (failure, "cannot encode " + outputFile.getFullPathName() + ": " + result.getErrorMessage());
    }
    codedSampleRate = encoded.codedSampleRate;
    return {};
}

Failure FileRender::checkCodecs (double ceilingDb)
{
    codecResults.clear();

    if (lossyOutput && decodedOutput != nullptr)
    {
        // The file as written, decoded in measureWrittenTruePeak().
        CodecCheckResult own { *lossyOutput };
        own.ownOutput = true;
        CodecCheck::measure (*decodedOutput, ceilingDb, own);
        codecResults.push_back (std::move (own));
        decodedOutput.reset();
    }

    for (const auto& choice : options.codecChecks)
    {
        if (lossyOutput && choice.codec == lossyOutput->codec && choice.bitrateKbps == lossyOutput->bitrateKbps)
            continue;   // the output file itself stands for it

        CodecCheckResult check;
        if (auto run = CodecCheck::run (choice, renderedAudio, sampleRate, ceilingDb, check); run.failed())
            return fail (failure, "cannot check " + outputFile.getFileName() + " through " + LossyCodecs::describe (choice)
                                  + ": " + run.getErrorMessage());
        codecResults.push_back (std::move (check));
    }
    return {};
}

Failure FileRender::runPass (OfflineRenderer& renderer, double driveDb, bool quick, bool final,
                             const OfflineRenderer::ProgressCallback& progress)
{
    renderer.useQuickQuality (quick);
    requestedCeilingDb = renderer.settingsCeilingDb();
    renderer.useCeiling (ceilingOverride);
    if (auto prepared = renderer.prepare (sampleRate, channels, options.blockSize, options.realtime); prepared.failed())
        return fail (failure, prepared.getErrorMessage());

    if (! output.prepare (sampleRate, channels))
        return fail (failure, "cannot measure loudness at " + String (sampleRate) + " Hz");

    // The final output in memory, for a codec: the whole of it is encoded at once.
    const bool keepAudio = final && hasCodecChecks();
    if (keepAudio)
        renderedAudio.setSize (channels, (int) frames, false, false, false);

    if (final)
    {
        if (! lossyOutput)
            if (auto opened = writer.open (*outputFormat, outputFile, sampleRate, channels, bits); opened.failed())
                return fail (failure, opened.getErrorMessage());

        input.prepare (sampleRate, channels);
        inputTruePeak.prepare (channels);
        outputTruePeak.prepare (channels);
        inputPeaks.prepare (sampleRate);
        outputPeakEntries.prepare (sampleRate);
    }

    const float drive = (float) DecibelScale::toGain (driveDb);
    int64 framesOut = 0;   // where the next output block lands in renderedAudio
    Dither dither (bits, Dither::seedFor (outputFile.getFileName()));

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
                samples[i] = std::isfinite (samples[i]) ? samples[i] : 0.0f;
        }
        if (final)
        {
            // The input's own figures, before drive.
            inputTruePeak.add (block, 0, numSamples);
            input.add (block, 0, numSamples);
        }
        if (driveDb != 0.0)
            block.applyGain (0, numSamples, drive);
        if (final)
            inputPeaks.add (block, 0, numSamples);
        return true;
    };

    const auto write = [&] (AudioBuffer<float>& block, int start, int numSamples)
    {
        if (final && dithered)
            dither.process (block, start, numSamples);

        output.add (block, start, numSamples);

        if (! final)
            return true;

        outputPeakEntries.add (block, start, numSamples);
        if (keepAudio)
            for (int k = 0; k < channels; ++k)
                renderedAudio.copyFrom (k, (int) framesOut, block, k, start, numSamples);
        framesOut += numSamples;
        if (lossyOutput)
            return true;
        return dithered ? writer.writeOnGrid (block, start, numSamples) : writer.write (block, start, numSamples);
    };

    if (auto rendered = renderer.render (frames, read, write, progress); rendered.failed())
    {
        if (auto written = writer.getWriteStatus(); final && written.failed())
            return fail (failure, written.getErrorMessage());   // with the system's reason: a full disk
        return fail (failure, rendered.getErrorMessage() + " (" + inputFile.getFileName() + " to "
                              + outputFile.getFileName() + ")");
    }
    return {};
}

Failure FileRender::measureWrittenTruePeak()
{
    if (lossyOutput)
    {
        // Decoded as a player decodes it; kept for the output's own codec check.
        decodedOutput = std::make_unique<DecodedAudio>();
        if (auto read = LossyDecoder::decodeFile (lossyPending->getFile(), *decodedOutput); read.failed())
            return fail (failure, "cannot read back " + outputFile.getFullPathName() + ": " + read.getErrorMessage());
        outputTruePeak.prepare (decodedOutput->audio.getNumChannels());
        outputTruePeak.add (decodedOutput->audio, 0, decodedOutput->audio.getNumSamples());
    }
    else if (! readWholeFile (*outputFormat, writer.getPendingFile(), outputTruePeak))
        return fail (failure, "cannot read back " + outputFile.getFullPathName());

    inputTruePeak.finish();
    outputTruePeak.finish();
    inputPeaks.finish();
    outputPeakEntries.finish();
    return {};
}

void FileRender::fillReport (OfflineRenderer& renderer, double driveDb)
{
    report.inputPath = inputFile.getFullPathName();
    report.outputPath = outputFile.getFullPathName();
    report.sampleRate = sampleRate;
    report.channels = channels;
    report.frames = frames;
    report.inputTruncated = source.isCutShort();
    report.nonFiniteSamples = source.getNonFiniteSamples();
    report.latencySamples = renderer.getLatencySamples();
    report.bitsWritten = bits;
    report.dithered = dithered;
    report.driveDb = driveDb;
    report.inputTruePeakDb = inputTruePeak.levelDb();
    report.outputTruePeakDb = outputTruePeak.levelDb();
    report.maxCutDb = largestCutDb (inputPeaks.getPeaks(), outputPeakEntries.getPeaks());
    report.input = LoudnessFigures::of (input);
    report.output = LoudnessFigures::of (output);
    report.settings = renderer.describeSettings();
    report.ceilingDb = requestedCeilingDb;
    if (ceilingOverride)
        report.effectiveCeilingDb = (double) report.settings[ParamIDs::ceiling];   // on the parameter's 0.01 dB grid
    report.outputCodec = lossyOutput;
    report.codedSampleRate = codedSampleRate;
    report.codecChecks = codecResults;
}
} // namespace krel
