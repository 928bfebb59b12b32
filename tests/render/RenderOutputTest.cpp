// What krel-render writes: the true peak stays at the ceiling, and the output lines up with the
// input sample for sample, with the input's length, rate and channels.
#include "render/AudioFixtures.h"
#include "render/ToolRunner.h"

#include <gtest/gtest.h>

namespace krel
{
using namespace juce;

namespace
{
    struct CeilingCase
    {
        const char* name;
        std::vector<std::string> options;
        double ceilingDb;
        double sampleRate = 48000.0;
        int channels = 2;
        // An output named .flac or .aiff takes its type from the extension, and its bit depth
        // comes from --bits or the default.
        const char* outputName = "out.wav";   // 32-bit float unless the options or the type say otherwise
    };

    // Every WAV row asks for --bits 32f, so rounding to integer samples cannot affect the true
    // peak being measured.
    const CeilingCase ceilingCases[] {
        { "HardX1",                 { "--ceiling", "-1", "--quality", "x1", "--bits", "32f" },                         -1.0 },
        { "ClassicX4",              { "--ceiling=-3", "--mode", "classic", "--bits", "32f" },                          -3.0 },
        { "ProX2MinimumPhase",      { "--ceiling", "-6", "--mode", "pro", "--softness", "100", "--quality", "x2",
                                      "--phase", "minimum", "--bits", "32f" },                                         -6.0 },
        { "HybridX8",               { "--ceiling", "-0.5", "--mode", "hybrid", "--softness", "20", "--quality", "x8",
                                      "--bits", "32f" },                                                               -0.5 },
        // Deep ceilings: 18 and 26 dB of clipping.
        { "DeepCeilingX1",          { "--ceiling", "-12", "--quality", "x1", "--bits", "32f" },                        -12.0 },
        { "DeepClassicX4",          { "--ceiling", "-20", "--mode", "classic", "--bits", "32f" },                      -20.0 },
        { "RenderQualityX16",       { "--ceiling", "-2", "--quality", "x1", "--render-quality", "x16", "--bits", "32f" }, -2.0 },
        { "RealtimeQuality",        { "--ceiling", "-2", "--quality", "x2", "--render-quality", "x1", "--realtime",
                                      "--bits", "32f" },                                                               -2.0 },
        { "SmallBlocksMono",        { "--ceiling", "-1", "--block", "64", "--bits", "32f" },                           -1.0, 48000.0, 1 },
        { "At44100",                { "--ceiling", "-1", "--mode", "classic", "--bits", "32f" },                       -1.0, 44100.0 },
        { "At96000",                { "--ceiling", "-1", "--mode", "pro", "--bits", "32f" },                           -1.0, 96000.0 },
        { "Flac24",                 { "--ceiling", "-1", "--mode", "classic" },                                        -1.0, 48000.0, 2, "out.flac" },
        { "Aiff16",                 { "--ceiling", "-1", "--mode", "hybrid", "--bits", "16" },                         -1.0, 48000.0, 2, "out.aiff" },
    };

    class RenderCeiling : public ::testing::TestWithParam<CeilingCase> {};

    TEST_P (RenderCeiling, TruePeakStaysWithinATenthOfADecibelOfTheCeiling)
    {
        const auto& c = GetParam();
        ScratchFolder folder;
        // Three tenths of a second: 14400 frames at 48 kHz, 13230 at 44.1 kHz, 28800 at 96 kHz.
        const auto frames = (int) (0.3 * c.sampleRate);
        const auto input = makeOversSignal (c.channels, frames, c.sampleRate);
        // Requires the input to exceed the ceiling by more than 3 dB, e.g. above +2 dBTP for a -1
        // dB ceiling, so the limiter must actually act.
        ASSERT_GT (referenceTruePeakDb (input), c.ceilingDb + 3.0) << "the input must go well over the ceiling";
        writeAudioFile (folder / "in.wav", input, c.sampleRate, 32);

        auto args = c.options;
        args.push_back (pathOf (folder / "in.wav"));
        args.push_back (pathOf (folder / c.outputName));
        const auto result = runRender (args);
        ASSERT_EQ (result.status, 0) << result.err;

        const auto output = readAudioFile (folder / c.outputName);
        ASSERT_TRUE (output.valid);
        // The output must keep the input's exact frame count, with no added latency or tail.
        ASSERT_EQ (output.audio.getNumSamples(), frames);

        const double truePeak = referenceTruePeakDb (output.audio);
        // Upper bound of a tenth of a decibel: with a -1 dB ceiling, the true peak must be at most
        // -0.9 dBTP.
        EXPECT_LE (truePeak, c.ceilingDb + 0.1);
        // Clipped, not silenced: the loud input still reaches close to the ceiling.
        EXPECT_GT (truePeak, c.ceilingDb - 1.0);
    }

    INSTANTIATE_TEST_SUITE_P (Table, RenderCeiling, ::testing::ValuesIn (ceilingCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    //==============================================================================
    struct AlignmentCase
    {
        const char* name;
        int frames;
        int channels;
        std::vector<std::string> options;
        const char* inputName;
        int inputBits;
        const char* outputName;
        bool loudInput = false;
        // A nonzero value allows that much absolute difference per sample. Zero demands an exact
        // match.
        float tolerance = 0.0f;   // 0: sample for sample
    };

    // Every row but BypassOnLoudInput uses a quiet input, which passes through unchanged. The
    // bypass row feeds overs with a -6 dB ceiling, so only a true bypass can leave them untouched.
    const AlignmentCase alignmentCases[] {
        { "OneFrame",              1,     2, { "--quality", "x1" },                   "in.wav",  32, "out.wav" },
        { "MonoSmallBlocks",       1000,  1, { "--quality", "x1", "--block", "64" },  "in.wav",  32, "out.wav" },
        { "OddLength",             48017, 2, { "--quality", "x1" },                   "in.wav",  32, "out.wav" },
        { "BlockLongerThanFile",   300,   2, { "--quality", "x1", "--block", "4096" },"in.wav",  24, "out.wav" },
        { "OddBlocksFlac24",       5000,  2, { "--quality", "x1", "--block", "333" }, "in.flac", 24, "out.flac" },
        { "Aiff16",                5000,  2, { "--quality", "x1", "--bits", "16", "--dither", "none" },
                                                                                      "in.aiff", 16, "out.aiff" },
        { "BypassOnLoudInput",     9000,  2, { "--bypass", "--ceiling", "-6", "--quality", "x16" },
                                                                                      "in.wav",  32, "out.wav", true },
        // Linear-phase oversampling changes the quiet tones only by its ripple; a one-sample shift
        // would differ by more than ten times this.
        { "OversampledX4",         9000,  2, { "--quality", "x4" },                   "in.wav",  32, "out.wav", false, 1.0e-3f },
        { "OversampledX16",        9000,  2, { "--quality", "x16" },                  "in.wav",  32, "out.wav", false, 1.0e-3f },
    };

    class RenderAlignment : public ::testing::TestWithParam<AlignmentCase> {};

    TEST_P (RenderAlignment, OutputHasTheInputsLengthAndLinesUpWithIt)
    {
        const auto& c = GetParam();
        ScratchFolder folder;
        // The loud signal is used only where the case sets loudInput, i.e. the bypass row.
        const auto input = c.loudInput ? makeOversSignal (c.channels, c.frames, 48000.0)
                                       : makeQuietSignal (c.channels, c.frames, 48000.0);
        writeAudioFile (folder / c.inputName, input, 48000.0, c.inputBits);
        // The comparison uses the input as read back, since writing at 16 or 24 bits quantises it.
        // The reference is what the tool actually receives.
        const auto written = readAudioFile (folder / c.inputName);   // as quantised in the file

        auto args = c.options;
        args.push_back (pathOf (folder / c.inputName));
        args.push_back (pathOf (folder / c.outputName));
        const auto result = runRender (args);
        ASSERT_EQ (result.status, 0) << result.err;

        const auto output = readAudioFile (folder / c.outputName);
        ASSERT_TRUE (output.valid);
        EXPECT_EQ (output.sampleRate, 48000.0);
        // The output must keep the input's bit depth, e.g. 16 for the AIFF row and 24 for the FLAC
        // row.
        EXPECT_EQ (output.bits, c.inputBits);
        ASSERT_EQ (output.audio.getNumChannels(), c.channels);
        ASSERT_EQ (output.audio.getNumSamples(), c.frames);

        // Scans channel 0 over all frames, then channel 1, keeping the largest absolute
        // difference. firstDifferent records the first frame above tolerance in that scan order.
        float largestDifference = 0.0f;
        int firstDifferent = -1;
        for (int k = 0; k < c.channels; ++k)
            for (int i = 0; i < c.frames; ++i)
            {
                const float d = std::abs (output.audio.getSample (k, i) - written.audio.getSample (k, i));
                largestDifference = std::max (largestDifference, d);
                if (d > c.tolerance && firstDifferent < 0)
                    firstDifferent = i;
            }

        // With a tolerance of 0, any difference at all fails, and the message names the first
        // frame where it appeared.
        EXPECT_LE (largestDifference, c.tolerance) << "first differing frame " << firstDifferent;
    }

    // Each instance is named after its case's name field.
    INSTANTIATE_TEST_SUITE_P (Table, RenderAlignment, ::testing::ValuesIn (alignmentCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });
}
} // namespace krel
