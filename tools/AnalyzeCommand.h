#pragma once

#include "RenderOptions.h"
#include "RenderReport.h"
#include "RenderStatus.h"

#include <vector>

namespace krel
{
// krel-render --analyze IN...: measures finished files and writes nothing. For each input: its true
// peak (BS.1770-4) and loudness figures, and with --codec-check what each codec decodes it to,
// against the ceiling (--ceiling, default 0 dB). Inputs are measured in parallel (-j).
class AnalyzeCommand
{
public:
    explicit AnalyzeCommand (const RenderOptions& options);

    int run();   // the exit status: 1 when any input could not be read or checked

private:
    struct Analysis
    {
        juce::File input;
        Failure failure;
        juce::StringArray warnings;   // about an input measured anyway: cut short, another audio stream left
        juce::String codecName;   // the input's own codec, as FFmpeg names it (empty for WAV, AIFF, FLAC)
        double sampleRate = 0.0;
        int channels = 0;
        juce::int64 frames = 0;
        std::optional<double> truePeakDb;
        LoudnessFigures loudness;
        std::vector<CodecCheckResult> codecChecks;

        juce::var toVar (double ceilingDb) const;
        juce::String toText (double ceilingDb) const;
    };

    Failure analyse (Analysis& analysis) const;

    const RenderOptions& options;
    double ceilingDb = 0.0;
};
} // namespace krel
