/*
 * Supplies reference renders in one of two ways: by running the tool here, or by reading back
 * renders kept by an earlier run. runTool and readKept build the two kinds of source. render
 * derives a file-name key from the sample rate, the input length and the options. It then runs the
 * tool when one is set and reads the kept files otherwise. A run with a keep folder writes the
 * input, the output and the JSON report under that key, which is exactly the set a kept-render
 * read needs.
 */
#include "ReferenceSource.h"

namespace krel
{
using namespace juce;

namespace
{
    // Deleting first matters because a JUCE file output stream is positioned at the end of an
    // existing file.
    bool writeFloatWav (const File& file, const AudioBuffer<float>& audio, double sampleRate)
    {
        file.deleteFile();
        auto stream = file.createOutputStream();
        if (stream == nullptr)
            return false;

        WavAudioFormat wav;
        std::unique_ptr<AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate,
                                                                        (unsigned int) audio.getNumChannels(), 32, {}, 0));
        if (writer == nullptr)
            return false;

        stream.release();
        return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    bool readWav (const File& file, AudioBuffer<float>& audio)
    {
        WavAudioFormat wav;
        std::unique_ptr<AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
            return false;

        audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        return reader->read (audio.getArrayOfWritePointers(), audio.getNumChannels(), 0, audio.getNumSamples());
    }

    // One name per rate, length and set of options, the same on every platform.
    String keyFor (double sampleRate, int frames, const StringArray& options)
    {
        // Example: 48000.0 Hz, 4800 frames and no options give 48000_4800_defaults.
        // createLegalFileName then strips characters a file name cannot hold.
        const auto settings = options.isEmpty() ? String ("defaults") : options.joinIntoString ("_");
        return File::createLegalFileName (String (roundToInt (sampleRate)) + "_" + String (frames) + "_" + settings);
    }
}

ReferenceSource ReferenceSource::runTool (const File& tool, const File& workFolder, const File& keepFolder)
{
    ReferenceSource source;
    source.tool = tool;
    source.workFolder = workFolder;
    source.keptFolder = keepFolder;
    return source;
}

ReferenceSource ReferenceSource::readKept (const File& keptFolder)
{
    ReferenceSource source;
    source.keptFolder = keptFolder;
    return source;
}

String ReferenceSource::describe() const
{
    // A default-constructed tool File marks a source made by readKept.
    return tool != File() ? "krel-render" : "krel-render's kept renders in " + keptFolder.getFullPathName();
}

ReferenceRender ReferenceSource::render (const AudioBuffer<float>& input, double sampleRate, const StringArray& options) const
{
    const auto key = keyFor (sampleRate, input.getNumSamples(), options);
    return tool != File() ? renderWithTool (input, sampleRate, options, key) : readKeptRender (key);
}

ReferenceRender ReferenceSource::renderWithTool (const AudioBuffer<float>& input, double sampleRate,
                                                 const StringArray& options, const String& key) const
{
    ReferenceRender result;
    // The input travels with the result, so callers read the rendered samples the same way from
    // both kinds of source.
    result.input = input;
    // Keeping puts the files in the kept folder under key-based names, so renders of different
    // settings sit side by side. Otherwise the same two fixed names in the work folder are reused.
    const auto keep = keptFolder != File();
    const auto folder = keep ? keptFolder : workFolder;
    const auto in = folder.getChildFile (keep ? key + ".in.wav" : "reference-in.wav");
    const auto out = folder.getChildFile (keep ? key + ".out.wav" : "reference-out.wav");

    // createDirectory also succeeds when the folder already exists.
    if (! folder.createDirectory() || ! writeFloatWav (in, input, sampleRate))
    {
        result.error = "cannot write " + in.getFullPathName();
        return result;
    }

    StringArray command { tool.getFullPathName() };
    command.addArray (options);
    command.addArray ({ "--json", "--bits", "32f", in.getFullPathName(), out.getFullPathName() });

    ChildProcess process;
    if (! process.start (command, ChildProcess::wantStdOut))
    {
        result.error = "cannot start " + tool.getFullPathName();
        return result;
    }

    const auto report = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);

    if (process.getExitCode() != 0)
    {
        result.error = "krel-render failed (" + String (process.getExitCode()) + "): " + command.joinIntoString (" ");
        return result;
    }

    result.latencySamples = JSON::parse (report).getProperty ("latency_samples", -1);
    // In keep mode the raw report is saved as key.json, which readKeptRender needs for the
    // latency.
    if (keep && ! folder.getChildFile (key + ".json").replaceWithText (report))
        result.error = "cannot keep the report in " + folder.getFullPathName();

    if (! readWav (out, result.output))
        result.error = "cannot read " + out.getFullPathName();

    return result;
}

ReferenceRender ReferenceSource::readKeptRender (const String& key) const
{
    ReferenceRender result;
    const auto in = keptFolder.getChildFile (key + ".in.wav");
    const auto out = keptFolder.getChildFile (key + ".out.wav");
    const auto report = keptFolder.getChildFile (key + ".json");

    // All three files must be present, and either WAV failing to read counts as missing.
    if (! readWav (in, result.input) || ! readWav (out, result.output) || ! report.existsAsFile())
    {
        result.error = "no kept render " + key + " in " + keptFolder.getFullPathName() + " (run the check with krel-render first)";
        return result;
    }

    result.latencySamples = JSON::parse (report.loadFileAsString()).getProperty ("latency_samples", -1);
    // A kept report without a latency is an error here, whereas a live run passes -1 through.
    if (result.latencySamples < 0)
        result.error = "no latency in " + report.getFullPathName();
    return result;
}
} // namespace krel
