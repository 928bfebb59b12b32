// --target-lufs: the written output reaches the loudness within 0.1 LU with its true peak still at
// the ceiling; a loudness no drive can reach writes nothing and says how far it got, and a file
// too short to measure is told apart from a silent one.
#include "render/AudioFixtures.h"
#include "render/ToolRunner.h"
#include "support/Bs1770TruePeakMeter.h"
#include "support/Ebur128Loudness.h"

#include <gtest/gtest.h>

namespace krel
{
using namespace juce;

namespace
{

    // One row of the loudness table. The material index and the trailing number passed to
    // materialAt pick the input. The options go in before the fixed arguments. outputName lets a
    // row write a file other than out.wav.
    struct TargetCase
    {
        const char* name;
        int material;
        double sampleRate;
        double targetLufs;
        double ceilingDb;
        std::vector<std::string> options;
        const char* outputName = "out.wav";
    };

    // gtest prints a parameter through PrintTo, so a failure names the row instead of dumping its
    // bytes.
    void PrintTo (const TargetCase& c, std::ostream* os)   { *os << c.name; }

    // Quieter and louder than the excerpts (about -16 to -8 LUFS as given), gentle to hard clipping.
    const TargetCase targetCases[] {
        { "RockDownToStreamingLevel",      1, 44100.0, -14.0, -1.0, {} },
        { "ElectronicLoudInto16BitFlac",   3, 48000.0, -8.0,  -1.0, { "--bits", "16" }, "out.flac" },
        { "OrchestralMinimumPhaseX8",      2, 48000.0, -12.0, -2.0, { "--phase", "minimum", "--quality", "x8" } },
        { "MetalPushedHardClassic",        0, 48000.0, -6.0,  -0.3, { "--mode", "classic" } },
        { "QuietTargetAt96k",              1, 96000.0, -23.0, -1.0, { "--quality", "x2" } },
    };

    class RenderTarget : public ::testing::TestWithParam<TargetCase> {};

    TEST_P (RenderTarget, OutputReachesTheTargetWithItsTruePeakAtTheCeiling)
    {
        const auto& c = GetParam();
        ScratchFolder folder;
        // The same material and rate serve every run of a row, so a failing row gives the same
        // input each time.
        writeAudioFile (folder / "in.wav", materialAt (c.material, c.sampleRate, -3.0), c.sampleRate, 24);

        auto args = c.options;
        // std::to_string prints six decimals: a target of -14.0 becomes "--target-lufs=-14.000000"
        // and a ceiling of -0.3 becomes "--ceiling=-0.300000". The two paths go last, after all
        // the options.
        for (const auto& a : { std::string ("--json"), std::string ("--target-lufs=") + std::to_string (c.targetLufs),
                               std::string ("--ceiling=") + std::to_string (c.ceilingDb),
                               pathOf (folder / "in.wav"), pathOf (folder / c.outputName) })
            args.push_back (a);
        const auto result = runRender (args);
        ASSERT_EQ (result.status, 0) << result.err;
        const auto report = parseJson (result.out);
        ASSERT_TRUE (report.isObject()) << result.out;

        const auto output = readAudioFile (folder / c.outputName);
        ASSERT_TRUE (output.valid);
        // The loudness is measured here with the EBU R128 support, independently of the tool. It
        // uses the row's rate, not a rate read back from the file.
        const auto reached = measureLoudness (output.audio, c.sampleRate).integratedLufs;
        // An empty optional means the meter found no loudness to integrate, so checking the target
        // would make no sense.
        ASSERT_TRUE (reached.has_value());
        EXPECT_NEAR (*reached, c.targetLufs, 0.1);
        // This is tighter than the 0.1 LU allowed against the target. The report must give the
        // loudness the written file has, not the target it was asked for.
        EXPECT_NEAR ((double) report["output_integrated_lufs"], *reached, 0.01) << "the figure is the final render's";

        // The drive found must stay within ±24 dB, the same limits the unreachable cases render at
        // with "--drive 24" and "--drive -24".
        const double drive = report["drive_db"];
        EXPECT_GE (drive, -24.0);
        EXPECT_LE (drive, 24.0);
        // The true peak is read on the written file after conversion to double, so quantisation to
        // 16 bits in the FLAC row counts too.
        EXPECT_LE (bs1770_true_peak::truePeakDb (toDouble (output.audio)), c.ceilingDb + 0.1);
    }

    // Test names come from the row names, so each must be unique and a valid gtest name.
    INSTANTIATE_TEST_SUITE_P (Table, RenderTarget, ::testing::ValuesIn (targetCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    //==============================================================================
    // A second of song or of digital silence; a single sample, loud or zero; 0.3 s of song.
    enum class Input { song, silence, oneSample, oneZeroSample, shortSong };

    // AudioBuffer's constructor leaves its samples unset, so each one-sample buffer is cleared
    // before use. Silence falls through the switch to 48000 zero samples, one second at 48 kHz.
    AudioBuffer<float> inputFor (Input input)
    {
        switch (input)
        {
            case Input::song:      return materialAt (1, 48000.0);
            // setSize keeps the existing content and cuts it to 14400 samples, which is 0.3 s at
            // 48 kHz, under one 0.4 s block.
            case Input::shortSong: { auto song = materialAt (1, 48000.0); song.setSize (2, 14400, true); return song; }
            case Input::oneSample: { AudioBuffer<float> one (2, 1); one.clear(); one.setSample (0, 0, 0.5f); return one; }
            case Input::oneZeroSample: { AudioBuffer<float> one (2, 1); one.clear(); return one; }
            case Input::silence:   break;
        }
        AudioBuffer<float> silence (2, 48000);
        silence.clear();
        return silence;
    }

    // expectedMessage only has to appear somewhere in stderr. An empty limitRender skips the check
    // against a render at the drive limit.
    struct UnreachableCase
    {
        const char* name;
        Input input;
        std::vector<std::string> options;
        const char* expectedMessage;
        std::vector<std::string> limitRender;   // the render at the drive limit, whose loudness it must name
    };

    void PrintTo (const UnreachableCase& c, std::ostream* os)   { *os << c.name; }

    const UnreachableCase unreachableCases[] {
        // Everything clipped at -6 dB: the loudness stops growing well below -3 LUFS.
        { "LouderThanTheCeilingAllows",  Input::song,    { "--target-lufs", "-3", "--ceiling", "-6" }, "largest drive",
          { "--drive", "24", "--ceiling", "-6" } },
        { "QuieterThanTheSmallestDrive", Input::song,    { "--target-lufs", "-65" },                    "smallest drive",
          { "--drive", "-24" } },
        { "SilentInput",                 Input::silence, { "--target-lufs", "-14" },                    "in.wav is silent", {} },
        // BS.1770 measures 400 ms blocks: sound shorter than one has no loudness, yet is not silence.
        { "OneSample",                   Input::oneSample, { "--target-lufs", "-14" },
          "cannot reach -14.00 LUFS: in.wav is too short to measure loudness (1 sample; at least 0.4 s needed)", {} },
        { "ShorterThanAGatingBlock",     Input::shortSong, { "--target-lufs", "-14" },
          "in.wav is too short to measure loudness (14400 samples; at least 0.4 s needed)", {} },
        { "OneZeroSample",               Input::oneZeroSample, { "--target-lufs", "-14" },             "in.wav is silent", {} },
    };

    class RenderUnreachableTarget : public ::testing::TestWithParam<UnreachableCase> {};

    TEST_P (RenderUnreachableTarget, WritesNothingAndExitsWithOne)
    {
        const auto& c = GetParam();
        ScratchFolder folder;
        writeAudioFile (folder / "in.wav", inputFor (c.input), 48000.0, 24);
        // The snapshot includes in.wav's bytes, so a new out.wav, a leftover temporary file or a
        // rewritten input would each make the later comparison fail.
        const auto before = snapshotOf (folder.get());

        auto args = c.options;
        args.push_back (pathOf (folder / "in.wav"));
        args.push_back (pathOf (folder / "out.wav"));
        const auto result = runRender (args);

        EXPECT_EQ (result.status, 1);
        EXPECT_NE (result.err.find (c.expectedMessage), std::string::npos) << result.err;
        // No --json is passed here, but stdout must still stay empty: a failure goes to stderr
        // only.
        EXPECT_TRUE (result.out.empty()) << result.out;
        EXPECT_TRUE (snapshotOf (folder.get()) == before) << "files were added, removed or changed";

        if (c.limitRender.empty())
            return;

        // "... reaches -6.23 LUFS; nothing was written": the loudness a render at that drive has.
        const auto message = String (result.err);
        // For "... reaches -6.23 LUFS; nothing was written", the text before " LUFS;" ends in
        // "-6.23", and the part after its last space is that number.
        const auto named = message.upToFirstOccurrenceOf (" LUFS;", false, false).fromLastOccurrenceOf (" ", false, false);
        // An empty string passes containsOnly, so isNotEmpty is needed to reject a message that
        // gave no number.
        ASSERT_TRUE (named.containsOnly ("-.0123456789") && named.isNotEmpty()) << result.err;

        auto args2 = c.limitRender;
        // limit.wav is written after the snapshot was compared, so it cannot affect that check.
        for (const auto& a : { std::string ("--json"), pathOf (folder / "in.wav"), pathOf (folder / "limit.wav") })
            args2.push_back (a);
        const auto limit = runRender (args2);
        ASSERT_EQ (limit.status, 0) << limit.err;
        // The loudness named in the message must match, within 0.01, what a real render at the
        // limiting drive reports.
        EXPECT_NEAR (named.getDoubleValue(), (double) parseJson (limit.out)["output_integrated_lufs"], 0.01);
    }

    INSTANTIATE_TEST_SUITE_P (Table, RenderUnreachableTarget, ::testing::ValuesIn (unreachableCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });
}
} // namespace krel
