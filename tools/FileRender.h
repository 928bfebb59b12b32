#pragma once

#include "AudioFiles.h"
#include "CutMeter.h"
#include "FullScaleClipCount.h"
#include "InputAudioFile.h"
#include "LoudnessMeter.h"
#include "MasterTape.h"
#include "OfflineRenderer.h"
#include "RenderOptions.h"
#include "RenderReport.h"
#include "RenderStatus.h"
#include "codec/LossyDecoder.h"
#include "correction/CorrectionSearch.h"

#include <memory>

namespace krel
{
// One input rendered into one output. Passes may run many times (a loudness search), each from the
// start of the input with a fresh plug-in state: measure() only measures the output's loudness,
// render() writes the output to a hidden pending file and fills the report; publish() puts the last
// rendered output in place. Nothing appears under the output's name before publish().
//
// An output checked through codecs (a lossy output, --codec-check) is rendered first into a master
// tape (MasterTape): the codecs are checked on it, with --codec-safe the render is corrected where
// they go over (correct()), and only then is the output written from it (deliver()).
class FileRender
{
public:
    FileRender (const RenderOptions& options, const juce::File& input, const juce::File& output);
    ~FileRender();

    // Checks the types and opens the input, checking that it holds what it claims; warns on stderr
    // about a file that is read anyway (cut short, non-finite samples). Writes nothing.
    Failure open();

    // What --bits and --bitrate allow for OUT's type, as open() checks it; a batch checks every output
    // with it before writing any. Says nothing of an OUT whose type is unknown (open() does).
    static Failure checkOutputOptions (const RenderOptions& options, const juce::File& output);

    // Renders with this ceiling in place of the settings' one (a codec-safe search); empty: the settings'.
    void setCeilingOverride (std::optional<double> ceilingDb)   { ceilingOverride = ceilingDb; }

    // Whether the output is checked through codecs (--codec-check, or a lossy output), and what the
    // last checks found.
    bool hasCodecChecks() const;
    const std::vector<CodecCheckResult>& getCodecChecks() const   { return codecResults; }

    Failure measure (OfflineRenderer& renderer, double driveDb, bool quick);
    // Without --codec-safe the output is complete afterwards; with it, the master is on tape and waits
    // for correct() and deliver().
    Failure render (OfflineRenderer& renderer, double driveDb, const OfflineRenderer::ProgressCallback& progress = {});
    Failure publish();

    // --codec-safe, after render(): finds where each codec's decode of the master goes over the
    // ceiling asked for, and renders again with the ceiling lowered only around those places, as deep
    // as each needs, until they hold; `outcome` says whether they did. The master on tape and the
    // output's loudness are then the last render's.
    Failure correct (OfflineRenderer& renderer, CorrectionSearch::Outcome& outcome,
                     const OfflineRenderer::ProgressCallback& progress = {});
    // Writes the output from the master on tape, checks the codecs on it (unless the correction's last
    // pass did) and fills the report.
    Failure deliver();

    // How many codecs may be checked side by side (each on its own thread).
    void setCodecThreads (int threads)   { codecThreads = std::max (1, threads); }

    // The output's loudness in the last pass.
    const LoudnessMeter& outputLoudness() const   { return output; }

    const RenderReport& getReport() const   { return report; }
    const juce::File& getInputFile() const  { return inputFile; }
    const juce::File& getOutputFile() const { return outputFile; }
    double durationSeconds() const          { return sampleRate > 0.0 ? (double) frames / sampleRate : 0.0; }
    juce::int64 getFrames() const           { return frames; }

    // Sound shorter than one 400 ms gating block: BS.1770 gives it no loudness, though it is not silent.
    bool isTooShortForLoudness() const      { return inputHadSound && (double) frames < 0.4 * sampleRate; }

    // What the last render() saw, for a picture of it: peaks every 2.5 ms of the driven input and of
    // the output, and the short-term loudness of both every 100 ms.
    const EntryPeaks& drivenInputPeaks() const       { return inputPeaks; }
    const EntryPeaks& outputPeaks() const            { return outputPeakEntries; }
    const LoudnessMeter& inputLoudness() const       { return input; }
    const CutMeter& clipperCuts() const               { return cutMeter; }

private:
    Failure runPass (OfflineRenderer& renderer, double driveDb, bool quick, bool final,
                     const OfflineRenderer::ProgressCallback& progress);
    Failure measureWrittenTruePeak();
    Failure writeFromTape();
    Failure writeLossyFromTape (const MasterTape::Consumer& alsoMeasure);
    // The codecs on the master on tape, side by side: all, or those `which` marks (by the order of
    // codecsToCheck()); replaces their results.
    Failure checkCodecs (const OfflineRenderer::ProgressCallback& progress = {}, const std::vector<bool>& which = {});
    std::vector<CodecChoice> codecsToCheck() const;   // the lossy output's own codec first
    void noteRenderer (OfflineRenderer& renderer, double driveDb);
    void fillReport();
    FullScaleClipCount clipCount() const;

    const RenderOptions& options;
    juce::File inputFile, outputFile;
    AudioFileTypes fileTypes;
    juce::AudioFormat* outputFormat = nullptr;
    InputAudioFile source;
    int channels = 0, bits = 24;
    double sampleRate = 0.0;
    juce::int64 frames = 0;
    bool dithered = false;
    juce::int64 clippedSamples = 0;   // of the output as written (FullScaleClipCount)
    bool inputHadSound = false;   // in the last pass: anything but digital silence

    AtomicAudioFileWriter writer;

    // A lossy output (MP3, AAC, Opus, Vorbis) is encoded from the master tape into a pending file.
    std::optional<CodecChoice> lossyOutput;
    AudioTags inputTags;   // carried into the output
    std::unique_ptr<PendingFile> lossyPending;
    int lossyWriteError = 0;
    double codedSampleRate = 0.0;
    std::unique_ptr<MasterTape> tape;
    std::vector<CodecCheckResult> codecResults;
    std::optional<double> writtenLossyPeakDb;   // the lossy output as written, decoded by a player
    std::optional<double> ceilingOverride;
    double requestedCeilingDb = 0.0;
    int codecThreads = 1;

    // The render behind the tape, for the report.
    juce::var renderedSettings;
    int renderedLatency = 0;
    double renderedDriveDb = 0.0;
    std::optional<double> masterIntegratedLufs;   // before any correction
    std::optional<CodecCorrection> correction;
    ReductionEnvelope ceilingDips;                // where the final render lowers the ceiling
    std::vector<bool> checkedOnTape;              // which codecResults are those of the master on tape
    bool checksAreCurrent = false;                // all of them are
    LoudnessMeter input, output;
    TruePeakMeter inputTruePeak, outputTruePeak;
    EntryPeaks inputPeaks, outputPeakEntries;
    CutMeter cutMeter;
    RenderReport report;
};
} // namespace krel
