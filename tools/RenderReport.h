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

// The largest drop, in dB (positive), from the input's to the output's peak over any stretch;
// 0 when nothing was cut. Silence counts as -100 dB, the plug-in's "nothing measured".
double largestCutDb (const std::vector<float>& inputPeaks, const std::vector<float>& outputPeaks);

class LoudnessMeter;

// The loudness figures of one stream; each is empty for silence.
struct LoudnessFigures
{
    std::optional<double> integratedLufs, loudnessRangeLu, maxShortTermLufs, maxMomentaryLufs;

    static LoudnessFigures of (const LoudnessMeter& meter);
};

// What one codec makes of the output: encoded and decoded as a listener's player would.
struct CodecCheckResult
{
    CodecChoice choice;
    std::optional<double> truePeakDb;   // of the decoded audio, BS.1770-4; empty for silence
    double overCeilingDb = 0.0;         // truePeakDb minus the requested ceiling: above 0 it clips
    bool ownOutput = false;             // the lossy output file itself, not an encoding made to check
    std::vector<float> decodedPeaks;    // sample peaks every 2.5 ms (EntryPeaks), for the picture
    double decodedSampleRate = 0.0;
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
    double maxCutDb = 0.0;
    double driveDb = 0.0;
    bool dithered = false;
    LoudnessFigures input, output;   // the input's before drive
    juce::var settings;

    double ceilingDb = 0.0;                      // as asked for
    std::optional<double> effectiveCeilingDb;    // what --codec-safe rendered with
    std::optional<CodecChoice> outputCodec;      // a lossy output's codec and bitrate
    double codedSampleRate = 0.0;                // a lossy output's rate, when the codec changed it
    std::vector<CodecCheckResult> codecChecks;

    juce::String toText() const;
    juce::String outputDescription() const;   // "24-bit, TPDF dither", "MP3 320 kbit/s"
    juce::var toVar() const;
    juce::String toJson() const;   // one line
};

// Thousandths of a dB are plenty, and keep the numbers short in JSON; empty levels become null.
juce::var levelValue (const std::optional<double>& level);

// A codec check as a report line and as a JSON object (codec, bitrate_kbps, true_peak_dbtp,
// over_ceiling_db, output_file).
juce::String codecCheckText (const CodecCheckResult& check, double ceilingDb);
juce::var codecCheckToVar (const CodecCheckResult& check);

// "-14.20 LUFS", or "-inf LUFS" when empty.
juce::String levelText (const std::optional<double>& level, const char* unit);
} // namespace krel
