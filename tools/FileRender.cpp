#include "FileRender.h"

#include "Dither.h"
#include "engine/DecibelScale.h"

#include <cmath>
#include <iostream>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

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

    if (inputFormat == nullptr)
        return fail (usageError, "IN must be a .wav, .aif, .aiff or .flac file: " + inputFile.getFileName());
    if (outputFormat == nullptr)
        return fail (usageError, "OUT must be a .wav, .aif, .aiff or .flac file: " + outputFile.getFileName());
    if (options.sampleFormat == SampleFormat::float32 && ! AudioFileTypes::canWriteFloat (*outputFormat))
        return fail (usageError, "--bits 32f exists only for WAV; FLAC and AIFF take 16 or 24");
    if (isSameFile (inputFile, outputFile))
        return fail (usageError, "OUT is the same file as IN: " + outputFile.getFullPathName());

    if (auto opened = source.open (inputFile, *inputFormat); opened.failed())
        return opened;

    const auto& reader = source.getReader();
    channels = (int) reader.numChannels;
    sampleRate = reader.sampleRate;
    frames = reader.lengthInSamples;

    if (channels < 1 || channels > 2)
        return fail (failure, "cannot render " + inputFile.getFullPathName() + ": it has " + String (channels)
                              + " channels; Krel takes mono or stereo");
    if (! (sampleRate > 0.0) || frames < 0)
        return fail (failure, "cannot read " + inputFile.getFullPathName() + ": bad sample rate or length");

    if (auto counted = source.countNonFiniteSamples(); counted.failed())
        return counted;
    for (const auto& warning : source.getWarnings())
        std::cerr << "krel-render: warning: " << warning << std::endl;

    bits = AudioFileTypes::bitsToWrite (options.sampleFormat, *outputFormat, reader.usesFloatingPointData);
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

    if (auto finished = writer.finish(); finished.failed())
        return fail (failure, finished.getErrorMessage());

    // The output's true peak is read from the file as written, after quantisation and dither,
    // as any meter that opens it will see it.
    if (! measureWrittenTruePeak())
        return fail (failure, "cannot read back " + outputFile.getFullPathName());

    fillReport (renderer, driveDb);
    return {};
}

Failure FileRender::publish()
{
    if (auto published = writer.publish(); published.failed())
        return fail (failure, published.getErrorMessage());
    return {};
}

Failure FileRender::runPass (OfflineRenderer& renderer, double driveDb, bool quick, bool final,
                             const OfflineRenderer::ProgressCallback& progress)
{
    renderer.useQuickQuality (quick);
    if (auto prepared = renderer.prepare (sampleRate, channels, options.blockSize, options.realtime); prepared.failed())
        return fail (failure, prepared.getErrorMessage());

    if (! output.prepare (sampleRate, channels))
        return fail (failure, "cannot measure loudness at " + String (sampleRate) + " Hz");

    if (final)
    {
        if (auto opened = writer.open (*outputFormat, outputFile, sampleRate, channels, bits); opened.failed())
            return fail (failure, opened.getErrorMessage());

        input.prepare (sampleRate, channels);
        inputTruePeak.prepare (channels);
        outputTruePeak.prepare (channels);
        inputPeaks.prepare (sampleRate);
        outputPeakEntries.prepare (sampleRate);
    }

    const float drive = (float) DecibelScale::toGain (driveDb);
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

bool FileRender::measureWrittenTruePeak()
{
    if (! readWholeFile (*outputFormat, writer.getPendingFile(), outputTruePeak))
        return false;

    inputTruePeak.finish();
    outputTruePeak.finish();
    inputPeaks.finish();
    outputPeakEntries.finish();
    return true;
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
}
