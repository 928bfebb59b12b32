// krel-render: runs the Krel clipper over audio files from the command line, as a host rendering
// offline would, and reports the levels before and after.
#include "AudioFiles.h"
#include "DemoSignal.h"
#include "OfflineRenderer.h"
#include "RenderOptions.h"
#include "RenderReport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <iostream>

#if JUCE_WINDOWS
 #include <io.h>
#else
 #include <sys/stat.h>
 #include <unistd.h>
#endif

using namespace juce;

namespace
{
    enum ExitStatus
    {
        success = 0,
        failure = 1,     // a file could not be read or written, or processing failed
        usageError = 2
    };

    // A failure with the exit status it calls for.
    struct Failure
    {
        ExitStatus status = success;
        String message;

        bool failed() const   { return status != success; }
    };

    Failure fail (ExitStatus status, const String& message)   { return { status, message }; }

    bool stderrIsTerminal()
    {
       #if JUCE_WINDOWS
        return _isatty (_fileno (stderr)) != 0;
       #else
        return isatty (fileno (stderr)) != 0;
       #endif
    }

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

    File fileFromArgument (const String& path)
    {
        return File::getCurrentWorkingDirectory().getChildFile (path);
    }

    // Percentage on one line of stderr, only where someone watches and the file takes a while.
    class ProgressLine
    {
    public:
        ProgressLine (int64 frames, double sampleRate)
            : visible (stderrIsTerminal() && (double) frames > 10.0 * sampleRate) {}

        ~ProgressLine()
        {
            if (visible && lastPercent >= 0)
                std::cerr << "\r                        \r" << std::flush;
        }

        void update (double fraction)
        {
            const int percent = (int) (fraction * 100.0);
            if (visible && percent != lastPercent)
            {
                lastPercent = percent;
                std::cerr << "\rkrel-render: " << percent << "%" << std::flush;
            }
        }

    private:
        bool visible;
        int lastPercent = -1;
    };

    class RenderCommand
    {
    public:
        explicit RenderCommand (const RenderOptions& o) : options (o) {}

        int run()
        {
            const auto outcome = options.demo ? runDemo() : runRender();

            if (outcome.failed())
            {
                std::cerr << "krel-render: " << outcome.message
                          << (outcome.status == usageError ? " (see krel-render --help)" : "") << std::endl;
                return outcome.status;
            }

            std::cout << (options.json ? report.toJson() + "\n" : report.toText()) << std::flush;
            return success;
        }

    private:
        Failure runRender()
        {
            if (auto settings = renderer.applySettings (options.parameters); settings.failed())
                return fail (usageError, settings.getErrorMessage());

            return renderFile (fileFromArgument (options.inputPath), fileFromArgument (options.outputPath),
                               options.sampleFormat);
        }

        Failure runDemo()
        {
            if (auto settings = renderer.applySettings (options.parameters); settings.failed())
                return fail (usageError, settings.getErrorMessage());

            const auto folder = fileFromArgument (options.demoDirectory);
            if (! folder.isDirectory() && ! folder.createDirectory())
                return fail (failure, "cannot create the folder " + folder.getFullPathName());

            // Float, so that the overs above 0 dBFS reach the clipper.
            const auto input = folder.getChildFile ("demo-in.wav");
            if (auto written = writeWholeFile (makeDemoSignal(), 48000.0, input); written.failed())
                return written;

            if (auto rendered = renderFile (input, folder.getChildFile ("demo-out.wav"), options.sampleFormat);
                rendered.failed())
                return rendered;

            if (! folder.getChildFile ("demo-report.json").replaceWithText (report.toJson() + "\n"))
                return fail (failure, "cannot write " + folder.getChildFile ("demo-report.json").getFullPathName());

            return {};
        }

        Failure writeWholeFile (const AudioBuffer<float>& audio, double sampleRate, const File& file)
        {
            AtomicAudioFileWriter writer;
            auto* format = fileTypes.formatFor (file);
            jassert (format != nullptr);

            if (auto opened = writer.open (*format, file, sampleRate, audio.getNumChannels(), 32); opened.failed())
                return fail (failure, opened.getErrorMessage());

            if (! writer.write (audio, 0, audio.getNumSamples()))
                return fail (failure, "cannot write " + file.getFullPathName());

            if (auto committed = writer.commit(); committed.failed())
                return fail (failure, committed.getErrorMessage());

            return {};
        }

        Failure renderFile (const File& inputFile, const File& outputFile, SampleFormat requestedFormat)
        {
            auto* inputFormat = fileTypes.formatFor (inputFile);
            auto* outputFormat = fileTypes.formatFor (outputFile);

            if (inputFormat == nullptr)
                return fail (usageError, "IN must be a .wav, .aif, .aiff or .flac file: " + inputFile.getFileName());
            if (outputFormat == nullptr)
                return fail (usageError, "OUT must be a .wav, .aif, .aiff or .flac file: " + outputFile.getFileName());
            if (requestedFormat == SampleFormat::float32 && ! AudioFileTypes::canWriteFloat (*outputFormat))
                return fail (usageError, "--bits 32f exists only for WAV; FLAC and AIFF take 16 or 24");
            if (isSameFile (inputFile, outputFile))
                return fail (usageError, "OUT is the same file as IN: " + outputFile.getFullPathName());

            if (! inputFile.existsAsFile())
                return fail (failure, "cannot read " + inputFile.getFullPathName() + ": no such file");

            std::unique_ptr<AudioFormatReader> reader (inputFormat->createReaderFor (inputFile.createInputStream().release(), true));
            if (reader == nullptr)
                return fail (failure, "cannot read " + inputFile.getFullPathName() + ": not a "
                                      + inputFormat->getFormatName() + " file that can be read");

            const int channels = (int) reader->numChannels;
            const double sampleRate = reader->sampleRate;
            const int64 frames = reader->lengthInSamples;

            if (channels < 1 || channels > 2)
                return fail (failure, "cannot render " + inputFile.getFullPathName() + ": it has " + String (channels)
                                      + " channels; Krel takes mono or stereo");
            if (! (sampleRate > 0.0) || frames < 0)
                return fail (failure, "cannot read " + inputFile.getFullPathName() + ": bad sample rate or length");

            if (auto prepared = renderer.prepare (sampleRate, channels, options.blockSize, options.realtime); prepared.failed())
                return fail (failure, prepared.getErrorMessage());

            const int bits = AudioFileTypes::bitsToWrite (requestedFormat, *outputFormat, reader->usesFloatingPointData);
            AtomicAudioFileWriter writer;
            if (auto opened = writer.open (*outputFormat, outputFile, sampleRate, channels, bits); opened.failed())
                return fail (failure, opened.getErrorMessage());

            TruePeakMeter inputTruePeak, outputTruePeak;
            inputTruePeak.prepare (channels);
            outputTruePeak.prepare (channels);
            EntryPeaks inputPeaks, outputPeaks;
            inputPeaks.prepare (sampleRate);
            outputPeaks.prepare (sampleRate);
            ProgressLine progress (frames, sampleRate);

            const auto read = [&] (AudioBuffer<float>& block, int64 position, int numSamples)
            {
                if (! reader->read (block.getArrayOfWritePointers(), channels, position, numSamples))
                    return false;
                // A damaged float file may hold NaN or infinity: the plug-in takes them as silence,
                // and so does the report, which would otherwise read nonsense levels.
                for (int k = 0; k < channels; ++k)
                {
                    float* samples = block.getWritePointer (k);
                    for (int i = 0; i < numSamples; ++i)
                        samples[i] = std::isfinite (samples[i]) ? samples[i] : 0.0f;
                }
                inputTruePeak.add (block, 0, numSamples);
                inputPeaks.add (block, 0, numSamples);
                return true;
            };

            const auto write = [&] (const AudioBuffer<float>& block, int start, int numSamples)
            {
                outputPeaks.add (block, start, numSamples);
                return writer.write (block, start, numSamples);
            };

            if (auto rendered = renderer.render (frames, read, write, [&] (double f) { progress.update (f); });
                rendered.failed())
                return fail (failure, rendered.getErrorMessage() + " (" + inputFile.getFileName() + " to "
                                      + outputFile.getFileName() + ")");

            if (auto committed = writer.commit(); committed.failed())
                return fail (failure, committed.getErrorMessage());

            // The output's true peak is read from the file as written, after quantisation,
            // as any meter that opens it will see it.
            if (! measureFile (*outputFormat, outputFile, outputTruePeak))
                return fail (failure, "cannot read back " + outputFile.getFullPathName());

            for (auto* meter : { &inputTruePeak, &outputTruePeak })
                meter->finish();
            inputPeaks.finish();
            outputPeaks.finish();

            report.inputPath = inputFile.getFullPathName();
            report.outputPath = outputFile.getFullPathName();
            report.sampleRate = sampleRate;
            report.channels = channels;
            report.frames = frames;
            report.latencySamples = renderer.getLatencySamples();
            report.bitsWritten = bits;
            report.inputTruePeakDb = inputTruePeak.levelDb();
            report.outputTruePeakDb = outputTruePeak.levelDb();
            report.maxCutDb = largestCutDb (inputPeaks.getPeaks(), outputPeaks.getPeaks());
            report.settings = renderer.describeSettings();
            return {};
        }

        static bool measureFile (AudioFormat& format, const File& file, TruePeakMeter& meter)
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

        const RenderOptions& options;
        OfflineRenderer renderer;
        AudioFileTypes fileTypes;
        RenderReport report;
    };
}

int main (int argc, char* argv[])
{
    // The processor expects the framework's message manager, as in any host; nothing here runs its loop.
    ScopedJuceInitialiser_GUI framework;

    StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (String::fromUTF8 (argv[i]));

    const auto parsed = parseCommandLine (arguments);

    if (! parsed.ok())
    {
        std::cerr << "krel-render: " << parsed.error << " (see krel-render --help)" << std::endl;
        return usageError;
    }

    if (parsed.options.help)
    {
        std::cout << helpText() << std::flush;
        return success;
    }

    return RenderCommand (parsed.options).run();
}
