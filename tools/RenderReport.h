#pragma once

#include "codec/LossyCodec.h"
#include "dsp/Bs1770TruePeakDetector.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

namespace krel
{
// True peak of a stream of up to two channels as a BS.1770-4 meter reads it.
class TruePeakMeter
{
public:
    void prepare (int numChannels);
    void add (const juce::AudioBuffer<float>& block, int start, int numSamples);

    // Brings out the peaks still inside the detectors' delay (the signal counts as silent afterwards).
    void finish();

    // dBTP; empty when nothing was measured (silence or nothing at all).
    std::optional<double> levelDb() const;

private:
    Bs1770TruePeakDetector detectors[2];
    int channels = 0;
    float peak = 0.0f;
};

// Sample peak over both channels for each 2.5 ms stretch, the period of the plug-in's peak history.
class EntryPeaks
{
public:
    void prepare (double sampleRate);
    void add (const juce::AudioBuffer<float>& block, int start, int numSamples);
    void finish();   // keeps a last, shorter stretch

    const std::vector<float>& getPeaks() const   { return peaks; }

private:
    int samplesPerEntry = 120, count = 0;
    float current = 0.0f;
    std::vector<float> peaks;
};

class LoudnessMeter;

// The loudness figures of one stream; each is empty for silence.
struct LoudnessFigures
{
    std::optional<double> integratedLufs, loudnessRangeLu, maxShortTermLufs, maxMomentaryLufs;

    static LoudnessFigures of (const LoudnessMeter& meter);
};

// Where a codec's decode goes over the ceiling: one channel's stretch, in the signal's own time
// (negative in the encoder's priming, past the end in its padding).
struct CodecOver
{
    double seconds = 0.0;                       // where the stretch peaks
    juce::int64 startFrame = 0, endFrame = 0;   // the stretch, in the signal's frames, end exclusive
    int channel = 0;
    double truePeakDb = 0.0, overDb = 0.0;
};

// What one codec makes of the output: encoded and decoded as a listener's player would.
struct CodecCheckResult
{
    CodecChoice choice;
    std::optional<double> truePeakDb;   // of the whole decode: the largest of a fine reconstruction, the
                                        // BS.1770-4 reading and the sample peak; empty for silence
    double overCeilingDb = 0.0;         // truePeakDb minus the requested ceiling: above 0 it clips
    bool ownOutput = false;             // the lossy output file itself, not an encoding made to check
    std::vector<float> decodedPeaks;    // sample peaks every 2.5 ms (EntryPeaks), for the picture
    double decodedSampleRate = 0.0;
    std::vector<CodecOver> overs;       // in time order
};

// What --codec-safe lowered, place by place, to keep every codec under the ceiling.
struct CodecCorrection
{
    struct Place { double startSeconds = 0.0, endSeconds = 0.0, reductionDb = 0.0; };   // full reduction between, ramps outside
    std::vector<Place> places;
    double largestReductionDb = 0.0;
    double loudnessCostLu = 0.0;    // the master's integrated loudness without minus with it
    double rampSeconds = 0.0;
    int passes = 0;                 // codec checks run, the uncorrected one included
};

struct RenderReport
{
    juce::String inputPath, outputPath;
    double sampleRate = 0.0;
    int channels = 0;
    juce::int64 frames = 0;
    bool inputTruncated = false;            // the header claimed more frames than the file holds
    juce::int64 nonFiniteSamples = 0;       // NaN or infinite input samples, rendered as silence
    int latencySamples = 0;
    int bitsWritten = 0;
    std::optional<double> inputTruePeakDb, outputTruePeakDb;
    double maxCutDb = 0.0;                  // what the clipper and the guard took away (CutMeter)
    double driveDb = 0.0;
    bool dithered = false;
    juce::int64 outputClippedSamples = 0;   // flattened at full scale by the output's word (FullScaleClipCount)
    LoudnessFigures input, output;   // the input's before drive
    juce::var settings;

    double ceilingDb = 0.0;                      // as asked for
    std::optional<double> effectiveCeilingDb;    // what --codec-safe rendered with
    std::optional<CodecChoice> outputCodec;      // a lossy output's codec and bitrate
    double codedSampleRate = 0.0;                // a lossy output's rate, when the codec changed it
    std::vector<CodecCheckResult> codecChecks;
    std::optional<CodecCorrection> correction;   // --codec-safe

    juce::String toText() const;
    juce::String outputDescription() const;   // "24-bit, TPDF dither", "MP3 320 kbit/s"
    juce::var toVar() const;
    juce::String toJson() const;   // one line
};

// Thousandths of a dB are plenty, and keep the numbers short in JSON; empty levels become null.
juce::var levelValue (const std::optional<double>& level);

// A codec check as report lines (its reading, then its worst overs) and as a JSON object (codec,
// bitrate_kbps, true_peak_dbtp, over_ceiling_db, output_file, overs: how many).
juce::String codecCheckText (const CodecCheckResult& check, double ceilingDb, double durationSeconds);
juce::var codecCheckToVar (const CodecCheckResult& check);
inline constexpr size_t maxOversInText = 10;   // per codec; --json lists every one

// Every over of the checks as one JSON list (codec, bitrate_kbps, time_s, channel from 1,
// true_peak_dbtp, over_db), in the order of the checks and then of time.
juce::var codecOversToVar (const std::vector<CodecCheckResult>& checks);

// "1:23.456", or where an over lies outside the signal, in the encoder's priming or its padding.
juce::String overTimeText (double seconds, double durationSeconds);

// "3 places lowered, at most 1.20 dB; 0.02 LU of loudness (4 checks)".
juce::String correctionText (const CodecCorrection& correction);

// "-14.20 LUFS", or noReadingText() when empty.
juce::String levelText (const std::optional<double>& level, const char* unit);

// What the text report shows where there is no reading (the loudness or peak of silence).
juce::String noReadingText();
} // namespace krel
