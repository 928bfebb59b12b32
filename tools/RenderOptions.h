#pragma once

#include <juce_core/juce_core.h>

#include <vector>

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

struct RenderOptions
{
    std::vector<ParameterSetting> parameters;
    bool realtime = false;
    int blockSize = 512;
    SampleFormat sampleFormat = SampleFormat::automatic;
    bool json = false;
    bool help = false;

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

// Reads `krel-render [options] IN OUT` or `krel-render [options] --demo DIR`. Values may follow
// the option as the next argument or after '=', and may be negative.
ParsedCommandLine parseCommandLine (const juce::StringArray& arguments);

juce::String helpText();

inline constexpr int minBlockSize = 1;
inline constexpr int maxBlockSize = 16384;
