#pragma once

#include "catalogue/Shard.h"
#include "codec/LossyCodec.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace krel
{
// One plug-in setting asked for on the command line, in the parameter's own units (dB, percent,
// choice index, 0/1). Only what the user gave is listed: everything else keeps the plug-in's default.
struct ParameterSetting
{
    juce::String parameterID;
    juce::String optionName;   // as typed, for error messages
    float value = 0.0f;
};

enum class SampleFormat
{
    automatic,   // 32-bit float when a float WAV becomes a WAV, else 24-bit
    int16,
    int24,
    float32
};

enum class DitherChoice
{
    automatic,   // TPDF when writing 16-bit, none otherwise
    tpdf,
    none
};

// The file type of outputs named from their inputs; `sameAsInput` keeps the input's.
enum class OutputType
{
    sameAsInput,
    wav,
    flac,
    aiff,
    mp3,
    m4a,
    opus,
    ogg
};

// One file of --deliver: a lossless type, or a lossy codec at its bitrate.
struct Delivery
{
    OutputType type = OutputType::flac;
    std::optional<CodecChoice> codec;   // set for the lossy types
};

struct RenderOptions
{
    std::vector<ParameterSetting> parameters;
    bool realtime = false;
    int blockSize = 512;
    SampleFormat sampleFormat = SampleFormat::automatic;
    bool json = false;
    bool help = false;
    bool version = false;

    double driveDb = 0.0;                  // gain before the plug-in
    std::optional<double> targetLufs;      // find the drive that reaches this output loudness
    bool album = false;                    // one drive for all files, for their joint loudness
    bool albumPerFolder = false;           // with album: the files of each folder are an album
    DitherChoice dither = DitherChoice::automatic;
    bool plot = false;

    // Lossy delivery: the bitrate of a lossy output, the codecs each output is checked through, and
    // whether the ceiling is lowered until every one of them decodes under it.
    std::optional<int> bitrateKbps;
    std::vector<CodecChoice> codecChecks;
    bool codecSafe = false;

    // --deliver LIST: every input becomes one file per item in --out-dir, each lossy one corrected for
    // its own codec, the lossless ones for all of them.
    std::vector<Delivery> deliveries;

    // --audio-stream N: which of an input's audio streams is read, from 1; 0 lets FFmpeg pick.
    int audioStream = 0;

    // --analyze IN...: measure the inputs, write nothing.
    bool analyze = false;

    // --summary-from LOG...: a batch's summary from its logs.
    bool summaryFromLogs = false;

    // Several inputs: files or folders, rendered into outputDirectory.
    juce::String outputDirectory;          // empty: the single IN OUT form
    juce::StringArray inputPaths;
    bool recursive = false;
    OutputType outputType = OutputType::sameAsInput;
    int jobs = 0;                          // 0: one per core

    // A catalogue: inputs listed in a file ("-": stdin), a log of each file as it ends (which a
    // later run resumes from), and the part of the list this machine takes.
    juce::String filesFrom;
    juce::String logPath;
    Shard shard;

    bool isBatch() const   { return outputDirectory.isNotEmpty(); }

    bool demo = false;
    juce::String demoDirectory;
    juce::String inputPath, outputPath;
};

struct ParsedCommandLine
{
    RenderOptions options;
    juce::String error;   // empty when the command line is valid

    bool ok() const   { return error.isEmpty(); }
};

// Reads `krel-render [options] IN OUT`, `krel-render [options] --out-dir DIR IN...`,
// `krel-render [options] --demo DIR` or `krel-render [options] --analyze IN...`. Values may follow the option as the next argument or after '=',
// and may be negative.
ParsedCommandLine parseCommandLine (const juce::StringArray& arguments);

juce::String helpText();

inline constexpr int minBlockSize = 1;
inline constexpr int maxBlockSize = 16384;
inline constexpr double maxDriveDb = 24.0;   // --drive takes -24 to +24
inline constexpr int maxJobs = 256;
inline constexpr double maxCodecSafeLoweringDb = 6.0;   // --codec-safe lowers the ceiling by at most this
} // namespace krel
