/*
 * Renders a buffer through an external command-line tool. The input is written as a 32-bit float
 * WAV into the given folder, and the tool runs on it with the caller's options plus fixed flags
 * asking for a JSON report and float output. The WAV the tool writes is then read back, along with
 * the latency from its report. The first failure stops the run and leaves its message in the
 * result's error.
 */
#include "ReferenceRender.h"

using namespace juce;

namespace
{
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

        // The writer now owns the stream and closes it when it is destroyed on return. If the
        // writer could not be made, the stream is still held by the unique_ptr.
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
}

ReferenceRender renderWithTool (const File& tool, const File& folder, const AudioBuffer<float>& input,
                                double sampleRate, const StringArray& options)
{
    ReferenceRender result;
    const auto in = folder.getChildFile ("reference-in.wav");
    const auto out = folder.getChildFile ("reference-out.wav");

    if (! writeFloatWav (in, input, sampleRate))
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

    // Standard output is read to its end before waiting, and the wait gives up after 60 seconds.
    const auto report = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);

    if (process.getExitCode() != 0)
    {
        result.error = "krel-render failed (" + String (process.getExitCode()) + "): " + command.joinIntoString (" ");
        return result;
    }

    const auto parsed = JSON::parse (report);
    // A report that is not JSON, or has no latency_samples, leaves -1.
    result.latencySamples = parsed.getProperty ("latency_samples", -1);

    if (! readWav (out, result.output))
        result.error = "cannot read " + out.getFullPathName();

    return result;
}
