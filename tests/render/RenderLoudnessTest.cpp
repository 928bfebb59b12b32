// The report's loudness figures are what libebur128 reads on the files: the input as given (before
// drive), the output as written; --drive pushes the input into the clipper. Silence has no figures.
#include "render/AudioFixtures.h"
#include "render/ToolRunner.h"
#include "support/Ebur128Loudness.h"

#include <gtest/gtest.h>

#include <regex>

namespace krel
{
using namespace juce;

namespace
{
    struct LoudnessCase
    {
        const char* name;
        int material;
        double sampleRate;
        int channels;
        std::vector<std::string> options;
    };

    // Lets googletest name a failing case by its `name` field instead of dumping the struct's
    // bytes.
    void PrintTo (const LoudnessCase& c, std::ostream* os)   { *os << c.name; }

    // The options are placed before `--json` and the two paths; the table mixes "--drive 9" with
    // "--drive=4" and includes a negative drive, so both spellings and a cut are exercised.
    const LoudnessCase loudnessCases[] {
        { "RockDrivenIntoTheCeiling",     1, 44100.0, 2, { "--ceiling", "-1", "--drive", "9" } },
        { "OrchestralPulledDown",         2, 48000.0, 2, { "--drive", "-12.5", "--bits", "16" } },
        { "ElectronicMonoAt96k",          3, 96000.0, 1, { "--ceiling", "-3", "--drive=4", "--mode", "pro" } },
    };

    // JSON null parses to a void var, which is none of these types, so a missing or null figure
    // yields nullopt; whole numbers can come back as int, so those count as numbers too.
    std::optional<double> optionalNumber (const var& v)
    {
        return v.isDouble() || v.isInt() || v.isInt64() ? std::optional<double> ((double) v) : std::nullopt;
    }

    // Compares the four libebur128 figures under `prefix` with a tolerance of 0.01; an ASSERT
    // failure returns only from this helper, so the caller still goes on to check the other side.
    void expectSameFigures (const var& report, const char* prefix, const LoudnessReading& reference)
    {
        const std::pair<const char*, std::optional<double>> figures[] {
            { "integrated_lufs", reference.integratedLufs },
            { "loudness_range_lu", reference.loudnessRangeLu },
            { "max_short_term_lufs", reference.maxShortTermLufs },
            { "max_momentary_lufs", reference.maxMomentaryLufs },
        };
        for (const auto& [key, expected] : figures)
        {
            const auto name = String (prefix) + key;
            const auto reported = optionalNumber (report[Identifier (name)]);
            // A reference without a value fails here, so every case in the table must be material
            // that libebur128 can read; silence is covered by its own tests below.
            ASSERT_TRUE (expected.has_value()) << name;
            ASSERT_TRUE (reported.has_value()) << name << " missing from " << JSON::toString (report, true);
            EXPECT_NEAR (*reported, *expected, 0.01) << name;
        }
    }

    // Keeps the first `channels` channels at full length, e.g. the mono 96k case takes channel 0
    // only; `channels` must not exceed the channel count of `audio`.
    AudioBuffer<float> firstChannels (const AudioBuffer<float>& audio, int channels)
    {
        AudioBuffer<float> out (channels, audio.getNumSamples());
        for (int k = 0; k < channels; ++k)
            out.copyFrom (k, 0, audio, k, 0, audio.getNumSamples());
        return out;
    }

    class RenderLoudness : public ::testing::TestWithParam<LoudnessCase> {};

    TEST_P (RenderLoudness, ReportEqualsAnOutsideMeterOnTheInputAndTheWrittenOutput)
    {
        const auto& c = GetParam();
        ScratchFolder folder;
        // The file is written at 24 bits, and both sides are measured from files read back, so the
        // reference sees the same quantised samples as the tool.
        writeAudioFile (folder / "in.wav", firstChannels (materialAt (c.material, c.sampleRate, -6.0), c.channels),
                        c.sampleRate, 24);

        // A copy, because GetParam() is const and the case's options must stay intact for later
        // reporting.
        auto args = c.options;
        for (const auto& a : { std::string ("--json"), pathOf (folder / "in.wav"), pathOf (folder / "out.wav") })
            args.push_back (a);
        const auto result = runRender (args);
        ASSERT_EQ (result.status, 0) << result.err;
        const auto report = parseJson (result.out);
        ASSERT_TRUE (report.isObject()) << result.out;

        // The input is measured as written, with no drive applied, which is what the report's
        // input figures must match.
        const auto input = readAudioFile (folder / "in.wav");
        const auto output = readAudioFile (folder / "out.wav");
        ASSERT_TRUE (input.valid && output.valid);
        // Measured at the case's own rate, so 44.1, 48 and 96 kHz each check the tool's rate
        // handling.
        expectSameFigures (report, "input_", measureLoudness (input.audio, c.sampleRate));
        expectSameFigures (report, "output_", measureLoudness (output.audio, c.sampleRate));
    }

    INSTANTIATE_TEST_SUITE_P (Table, RenderLoudness, ::testing::ValuesIn (loudnessCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    //==============================================================================
    var renderReport (const ScratchFolder& folder, std::vector<std::string> options)
    {
        // `options` is taken by value, so a braced list from the caller can be extended here.
        for (const auto& a : { std::string ("--json"), pathOf (folder / "in.wav"), pathOf (folder / "out.wav") })
            options.push_back (a);
        const auto result = runRender (options);
        // EXPECT rather than ASSERT, since a function returning var cannot use ASSERT; callers
        // check isObject() on what comes back.
        EXPECT_EQ (result.status, 0) << result.err;
        return parseJson (result.out);
    }

    // Far below the ceiling, drive is plain gain: the output is as much louder, the input's own
    // figures do not move, and the report says which drive it used.
    TEST (RenderDrive, IsGainBeforeTheClipperAndLeavesTheInputFiguresAlone)
    {
        ScratchFolder folder;
        // 96000 samples at 48 kHz is two seconds of quiet signal, written as 32-bit.
        writeAudioFile (folder / "in.wav", makeQuietSignal (2, 96000, 48000.0), 48000.0, 32);

        // Both runs use the same ceiling, so the only difference between the two reports is the
        // drive.
        const auto plain = renderReport (folder, { "--ceiling", "-0.1" });
        const auto driven = renderReport (folder, { "--ceiling", "-0.1", "--drive", "6" });
        ASSERT_TRUE (plain.isObject() && driven.isObject());

        EXPECT_EQ ((double) plain["drive_db"], 0.0);
        EXPECT_EQ ((double) driven["drive_db"], 6.0);
        EXPECT_EQ ((double) driven["input_integrated_lufs"], (double) plain["input_integrated_lufs"]);
        EXPECT_EQ ((double) driven["input_true_peak_dbtp"], (double) plain["input_true_peak_dbtp"]);
        // A 6 dB drive gives +6 LU integrated and +6 dB true peak within 0.02 only while nothing
        // is clipped, which the max_cut_db check below confirms.
        EXPECT_NEAR ((double) driven["output_integrated_lufs"] - (double) plain["output_integrated_lufs"], 6.0, 0.02);
        EXPECT_NEAR ((double) driven["output_true_peak_dbtp"] - (double) plain["output_true_peak_dbtp"], 6.0, 0.02);
        EXPECT_LT ((double) driven["max_cut_db"], 0.05) << "nothing reaches the ceiling";
    }

    // The output gain comes after the ceiling; drive comes before it, so only drive makes the clipper work.
    TEST (RenderDrive, PushesIntoTheCeilingWhereOutputGainCannot)
    {
        ScratchFolder folder;
        // Material 1 at -3.0; with 8 dB of drive into a -1 ceiling, more than 4 dB must be cut and
        // the true peak may overshoot the ceiling by at most 0.1 dB.
        writeAudioFile (folder / "in.wav", materialAt (1, 48000.0, -3.0), 48000.0, 32);

        const auto driven = renderReport (folder, { "--ceiling", "-1", "--drive", "8" });
        ASSERT_TRUE (driven.isObject());
        EXPECT_GT ((double) driven["max_cut_db"], 4.0);
        EXPECT_LE ((double) driven["output_true_peak_dbtp"], -1.0 + 0.1);
    }

    //==============================================================================
    // Where there is no reading (silence), the text says "—" and the JSON null; a quiet file keeps its
    // figures as they were.
    struct NoReadingCase
    {
        const char* name;
        // True writes an all-zero buffer; false writes the quiet signal instead.
        bool silent;
        bool analyze;                 // --analyze IN, else IN OUT
        const char* loudnessRange;    // the text report's line, whole
        const char* codecCheck;       // a pattern for the codec check's line
    };

    void PrintTo (const NoReadingCase& c, std::ostream* os)   { *os << c.name; }

    // codecCheck is a regex, so the dots in "-1.00" are escaped; loudnessRange is compared
    // literally as a whole line, and nullptr skips that check.
    const NoReadingCase noReadingCases[] {
        { "SilenceRendered", true,  false, "loudness range:   \u2014 in, \u2014 out",
          "codec check:      MP3 128 kbit/s     \u2014 decoded, \u2014 against the -1\\.00 dB ceiling" },
        { "SilenceAnalyzed", true,  true,  "loudness range:   \u2014",
          "codec check:      MP3 128 kbit/s     \u2014 decoded, \u2014 against the -1\\.00 dB ceiling" },
        { "QuietAnalyzed",   false, true,  nullptr,
          "codec check:      MP3 128 kbit/s     -[0-9]+\\.[0-9]{2} dBTP decoded, [0-9]+\\.[0-9]{2} dB under the -1\\.00 dB ceiling" },
    };

    class RenderNoReading : public ::testing::TestWithParam<NoReadingCase> {};

    TEST_P (RenderNoReading, ShowsADashInTextAndNullInJson)
    {
        const auto& c = GetParam();
        ScratchFolder folder;
        // One second of stereo at 48 kHz; clear() makes the silent case all zeros, since a new
        // buffer's contents are not set.
        AudioBuffer<float> audio (2, 48000);
        audio.clear();
        if (! c.silent)
            audio = makeQuietSignal (2, 48000, 48000.0);
        writeAudioFile (folder / "in.wav", audio, 48000.0, 24);

        // `--analyze` goes in front of the options; rendered runs write text and JSON to different
        // output names, so each run gets its own output file.
        const auto run = [&] (bool json)
        {
            std::vector<std::string> args { "--ceiling", "-1", "--codec-check", "mp3:128" };
            if (json)
                args.push_back ("--json");
            if (c.analyze)
                args.insert (args.begin(), "--analyze");
            args.push_back (pathOf (folder / "in.wav"));
            if (! c.analyze)
                args.push_back (pathOf (folder / (json ? "out-json.wav" : "out.wav")));
            const auto result = runRender (args);
            EXPECT_EQ (result.status, 0) << result.err;
            return result.out;
        };

        const auto text = StringArray::fromLines (run (false));
        // A silent reading must never be printed as an infinite level.
        EXPECT_FALSE (text.joinIntoString ("\n").contains ("inf")) << text.joinIntoString ("\n");
        if (c.loudnessRange != nullptr)
        {
                EXPECT_TRUE (text.contains (CharPointer_UTF8 (c.loudnessRange))) << text.joinIntoString ("\n");
        }
        const std::regex codecLine (c.codecCheck);
        // regex_match needs the whole line to match, and exactly one line may match, so a repeated
        // or partial codec line fails.
        EXPECT_EQ (std::count_if (text.begin(), text.end(), [&] (const String& line)
                                  { return std::regex_match (line.toStdString(), codecLine); }), 1)
            << text.joinIntoString ("\n");

        const auto report = parseJson (run (true));
        ASSERT_TRUE (report.isObject());
        // The first entry of codec_checks belongs to the one mp3:128 check that was asked for.
        const auto check = report["codec_checks"][0];
        ASSERT_TRUE (check.isObject()) << JSON::toString (report, true);
        // Void means the JSON held null, which is required exactly when the input was silent.
        EXPECT_EQ (check["true_peak_dbtp"].isVoid(), c.silent) << JSON::toString (check);
        EXPECT_EQ (check["over_ceiling_db"].isVoid(), c.silent) << JSON::toString (check);
        if (! c.silent)
        {
                // The quiet signal stays under the -1 ceiling after MP3 decoding, so its overshoot
                // is negative.
                EXPECT_LT ((double) check["over_ceiling_db"], 0.0) << JSON::toString (check);
        }
    }

    INSTANTIATE_TEST_SUITE_P (Table, RenderNoReading, ::testing::ValuesIn (noReadingCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    TEST (RenderLoudnessSilence, EveryLoudnessFigureIsNull)
    {
        ScratchFolder folder;
        AudioBuffer<float> silence (2, 48000);
        silence.clear();
        writeAudioFile (folder / "in.wav", silence, 48000.0, 24);

        // Even a 12 dB drive leaves silence silent, so both the input and output figures must be
        // null.
        const auto report = renderReport (folder, { "--drive", "12" });
        ASSERT_TRUE (report.isObject());
        for (const char* side : { "input_", "output_" })
            for (const char* key : { "integrated_lufs", "loudness_range_lu", "max_short_term_lufs", "max_momentary_lufs" })
            {
                const auto name = String (side) + key;
                // hasProperty tells a key present as null apart from a missing key, which would
                // also read as void on the next line.
                EXPECT_TRUE (report.hasProperty (name)) << name;
                EXPECT_TRUE (report[Identifier (name)].isVoid()) << name << ": " << JSON::toString (report, true);
            }
    }
}
} // namespace krel
