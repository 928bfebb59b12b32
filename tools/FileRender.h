#pragma once

#include "AudioFiles.h"
#include "InputAudioFile.h"
#include "LoudnessMeter.h"
#include "OfflineRenderer.h"
#include "RenderOptions.h"
#include "RenderReport.h"
#include "RenderStatus.h"
#include "codec/LossyDecoder.h"

#include <memory>

namespace krel
{
// One input rendered into one output. Passes may run many times (a loudness search), each from the
// start of the input with a fresh plug-in state: measure() only measures the output's loudness,
// render() writes the output to a hidden pending file and fills the report; publish() puts the last
// rendered output in place. Nothing appears under the output's name before publish().
class FileRender
{
public:
    FileRender (const RenderOptions& options, const juce::File& input, const juce::File& output);
    ~FileRender();

    // Checks the types and opens the input, checking that it holds what it claims; warns on stderr
    // about a file that is read anyway (cut short, non-finite samples). Writes nothing.
    Failure open();

    // Renders with this ceiling in place of the settings' one (a codec-safe search); empty: the settings'.
    void setCeilingOverride (std::optional<double> ceilingDb)   { ceilingOverride = ceilingDb; }

    // Whether the output is checked through codecs (--codec-check, or a lossy output), and by how much
    // the worst of them decoded over the requested ceiling in the last render (negative: under).
    bool hasCodecChecks() const;
    std::optional<double> worstCodecOverDb() const;

    Failure measure (OfflineRenderer& renderer, double driveDb, bool quick);
    Failure render (OfflineRenderer& renderer, double driveDb, const OfflineRenderer::ProgressCallback& progress = {});
    Failure publish();

    // The output's loudness in the last pass.
    const LoudnessMeter& outputLoudness() const   { return output; }

    const RenderReport& getReport() const   { return report; }
    const juce::File& getInputFile() const  { return inputFile; }
    const juce::File& getOutputFile() const { return outputFile; }
    double durationSeconds() const          { return sampleRate > 0.0 ? (double) frames / sampleRate : 0.0; }

    // What the last render() saw, for a picture of it: peaks every 2.5 ms of the driven input and of
    // the output, and the short-term loudness of both every 100 ms.
    const EntryPeaks& drivenInputPeaks() const       { return inputPeaks; }
    const EntryPeaks& outputPeaks() const            { return outputPeakEntries; }
    const LoudnessMeter& inputLoudness() const       { return input; }

private:
    Failure runPass (OfflineRenderer& renderer, double driveDb, bool quick, bool final,
                     const OfflineRenderer::ProgressCallback& progress);
    Failure measureWrittenTruePeak();
    Failure writeLossyOutput();
    Failure checkCodecs (double ceilingDb);
    void fillReport (OfflineRenderer& renderer, double driveDb);

    const RenderOptions& options;
    juce::File inputFile, outputFile;
    AudioFileTypes fileTypes;
    juce::AudioFormat* outputFormat = nullptr;
    InputAudioFile source;
    int channels = 0, bits = 24;
    double sampleRate = 0.0;
    juce::int64 frames = 0;
    bool dithered = false;

    AtomicAudioFileWriter writer;

    // A lossy output (MP3, AAC, Opus, Vorbis) is rendered into memory and encoded whole into a
    // pending file; the rendered audio is also what --codec-check encodes.
    std::optional<CodecChoice> lossyOutput;
    AudioTags inputTags;   // carried into the lossy output
    std::unique_ptr<PendingFile> lossyPending;
    int lossyWriteError = 0;
    double codedSampleRate = 0.0;
    juce::AudioBuffer<float> renderedAudio;
    std::unique_ptr<DecodedAudio> decodedOutput;   // a lossy output as written, between read-back and checks
    std::vector<CodecCheckResult> codecResults;
    std::optional<double> ceilingOverride;
    double requestedCeilingDb = 0.0;
    LoudnessMeter input, output;
    TruePeakMeter inputTruePeak, outputTruePeak;
    EntryPeaks inputPeaks, outputPeakEntries;
    RenderReport report;
};
} // namespace krel
