// The report: --json prints one object alone on stdout with the keys scripts rely on (the settings
// in the options' own words), file names that are not UTF-8 shown without loss, and --demo writes its
// three files.
#include "render/AudioFixtures.h"
#include "render/ToolRunner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krel
{
using namespace juce;

namespace
{
    // The caller's options come first, then --json and the two file paths; the input is written as
    // a 48 kHz, 32-bit file. Options is taken by value, so appending leaves the caller's vector
    // unchanged.
    ToolResult renderWithJson (const ScratchFolder& folder, const AudioBuffer<float>& input,
                               std::vector<std::string> options)
    {
        writeAudioFile (folder / "in.wav", input, 48000.0, 32);
        options.push_back ("--json");
        options.push_back (pathOf (folder / "in.wav"));
        options.push_back (pathOf (folder / "out.wav"));
        return runRender (options);
    }

    TEST (RenderJson, PrintsOneObjectWithTheLevelsLatencyAndFormat)
    {
        ScratchFolder folder;
        const auto input = makeOversSignal (2, 14400, 48000.0);
        const auto result = renderWithJson (folder, input, { "--ceiling", "-3" });
        ASSERT_EQ (result.status, 0) << result.err;
        // A successful --json render writes nothing to stderr.
        EXPECT_TRUE (result.err.empty()) << result.err;

        const auto report = parseJson (result.out);
        ASSERT_TRUE (report.isObject()) << "stdout holds only the JSON object: " << result.out;
        // Exactly one newline: the object is printed on a single line ending in a newline, with
        // nothing else on stdout.
        EXPECT_EQ (std::count (result.out.begin(), result.out.end(), '\n'), 1);

        for (const char* key : { "input_true_peak_dbtp", "output_true_peak_dbtp", "max_cut_db", "latency_samples",
                                 "sample_rate", "channels", "frames" })
            EXPECT_TRUE (report.hasProperty (key)) << key;

        EXPECT_EQ ((int) report["sample_rate"], 48000);
        EXPECT_EQ ((int) report["channels"], 2);
        EXPECT_EQ ((int64) report["frames"], 14400);
        EXPECT_TRUE (report["latency_samples"].isInt() || report["latency_samples"].isInt64());
        // The cast to int reads the value whether JSON parsing gave it as int or int64.
        EXPECT_GT ((int) report["latency_samples"], 0);

        // The levels agree with an independent measurement of the files.
        const auto output = readAudioFile (folder / "out.wav");
        ASSERT_TRUE (report["input_true_peak_dbtp"].isDouble());
        ASSERT_TRUE (report["output_true_peak_dbtp"].isDouble());
        // The tool's true peaks must agree with referenceTruePeakDb on the input and output files
        // to within 0.2 dB.
        EXPECT_NEAR ((double) report["input_true_peak_dbtp"], referenceTruePeakDb (input), 0.2);
        EXPECT_NEAR ((double) report["output_true_peak_dbtp"], referenceTruePeakDb (output.audio), 0.2);

        // About 6 dB of peaks came down to -3 dB.
        EXPECT_GT ((double) report["max_cut_db"], 6.0);
        // Overs near +6 dBFS pulled down to a -3 dB ceiling give about 9 dB, inside the 6 to 15 dB
        // window.
        EXPECT_LT ((double) report["max_cut_db"], 15.0);
    }

    TEST (RenderJson, SilenceHasNoLevelsAndNoCut)
    {
        ScratchFolder folder;
        // A tenth of a second of mono silence at 48 kHz, cleared because a new buffer's contents
        // are not zeroed.
        AudioBuffer<float> silence (1, 4800);
        silence.clear();
        const auto result = renderWithJson (folder, silence, {});
        ASSERT_EQ (result.status, 0) << result.err;

        const auto report = parseJson (result.out);
        ASSERT_TRUE (report.isObject()) << result.out;
        // Silence has no finite dB level; the key reads as void whether the JSON gives null or
        // leaves it out.
        EXPECT_TRUE (report["input_true_peak_dbtp"].isVoid()) << result.out;
        EXPECT_TRUE (report["output_true_peak_dbtp"].isVoid()) << result.out;
        EXPECT_EQ ((double) report["max_cut_db"], 0.0);
        EXPECT_EQ ((int) report["channels"], 1);
    }

    // The cut is read from the plug-in's history, 2.5 ms at a time: the stretch holding the file's last
    // sample counts too, whatever the host block size leaves of it when the input ends.
    TEST (RenderJson, TheCutOfTheLastSamplesCountsAtAnyBlockSize)
    {
        // A single sample at 0.9, just under -1 dBFS, so the whole file lies inside one 2.5 ms
        // stretch.
        AudioBuffer<float> impulse (1, 1);
        impulse.setSample (0, 0, 0.9f);
        std::vector<double> cuts;
        // A block of 1 sample, one of 7 and one far larger than the file all end the input partway
        // through a 120-sample stretch.
        for (const char* block : { "1", "7", "512" })
        {
            ScratchFolder folder;
            const auto result = renderWithJson (folder, impulse, { "--ceiling", "-6", "--block", block });
            ASSERT_EQ (result.status, 0) << result.err;
            cuts.push_back ((double) parseJson (result.out)["max_cut_db"]);
        }
        EXPECT_GT (cuts[0], 1.0) << "a peak near -1 dBFS into a -6 dB ceiling";
        // The cut must not depend on the block size: all three agree with the first to within 0.01
        // dB.
        EXPECT_NEAR (cuts[1], cuts[0], 0.01);
        EXPECT_NEAR (cuts[2], cuts[0], 0.01);
    }

    // A damaged float file: the plug-in takes NaN and infinity as silence, and the report agrees.
    TEST (RenderJson, NonFiniteSamplesCountAsSilence)
    {
        ScratchFolder folder;
        auto input = makeQuietSignal (2, 4800, 48000.0);
        // One NaN in channel 0 and one infinity in channel 1, at different frames.
        input.setSample (0, 1000, std::numeric_limits<float>::quiet_NaN());
        input.setSample (1, 2000, std::numeric_limits<float>::infinity());
        const auto result = renderWithJson (folder, input, {});
        ASSERT_EQ (result.status, 0) << result.err;

        const auto report = parseJson (result.out);
        ASSERT_TRUE (report.isObject()) << result.out;
        EXPECT_TRUE (report["input_true_peak_dbtp"].isDouble()) << result.out;
        EXPECT_TRUE (report["max_cut_db"].isDouble()) << result.out;
        // Below -10 dBTP shows that neither non-finite sample raised the quiet signal's peak.
        EXPECT_LT ((double) report["input_true_peak_dbtp"], -10.0) << result.out;

        const auto output = readAudioFile (folder / "out.wav");
        // ASSERT stops at the first non-finite sample and names its channel and frame.
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < output.audio.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (output.audio.getSample (k, i))) << "channel " << k << ", frame " << i;
    }

    // Both spellings of a negative value reach the plug-in.
    TEST (RenderJson, NegativeValuesWorkAfterASpaceOrAnEqualsSign)
    {
        // The first spelling puts "-6.5" as a separate argument, where it could be mistaken for an
        // option; both must set the same values.
        for (const auto& options : { std::vector<std::string> { "--ceiling", "-6.5", "--gain", "-2" },
                                     std::vector<std::string> { "--ceiling=-6.5", "--gain=-2" } })
        {
            ScratchFolder folder;
            const auto result = renderWithJson (folder, makeQuietSignal (2, 480, 48000.0), options);
            ASSERT_EQ (result.status, 0) << result.err;

            const auto settings = parseJson (result.out)["settings"];
            EXPECT_DOUBLE_EQ ((double) settings["ceiling_db"], -6.5) << result.out;
            EXPECT_DOUBLE_EQ ((double) settings["gain_db"], -2.0) << result.out;
        }
    }

    // The settings carry the command line's names and words, whatever the plug-in calls them inside.
    struct SettingsCase
    {
        const char* name;
        std::vector<std::string> options;
        // Holds every key, so the size check below also catches any extra key the settings carry.
        std::map<std::string, var> expected;   // every key the settings hold
    };

    void PrintTo (const SettingsCase& c, std::ostream* os)   { *os << c.name; }

    const SettingsCase settingsCases[] {
        { "Defaults", {},
          { { "ceiling_db", 0.0 }, { "mode", "hard" }, { "softness_percent", 50.0 }, { "gain_db", 0.0 }, { "quality", "x4" },
            { "render_quality", "same" }, { "phase", "linear" }, { "delta", false }, { "bypass", false } } },
        { "EveryOptionSet",
          { "--ceiling", "-1.5", "--mode", "hybrid", "--softness", "20", "--gain", "3", "--quality", "x2",
            "--render-quality", "x8", "--phase", "minimum", "--delta", "--bypass" },
          { { "ceiling_db", -1.5 }, { "mode", "hybrid" }, { "softness_percent", 20.0 }, { "gain_db", 3.0 }, { "quality", "x2" },
            { "render_quality", "x8" }, { "phase", "minimum" }, { "delta", true }, { "bypass", true } } },
    };

    class RenderJsonSettings : public ::testing::TestWithParam<SettingsCase> {};

    TEST_P (RenderJsonSettings, UseTheOptionsNamesAndWords)
    {
        const auto& c = GetParam();
        ScratchFolder folder;
        const auto result = renderWithJson (folder, makeQuietSignal (2, 4800, 48000.0), c.options);
        ASSERT_EQ (result.status, 0) << result.err;
        const auto settings = parseJson (result.out)["settings"];
        auto* object = settings.getDynamicObject();
        ASSERT_NE (object, nullptr) << result.out;

        // Compared against the expected map's size, so a settings object with an added or missing
        // key fails here.
        EXPECT_EQ (object->getProperties().size(), (int) c.expected.size()) << result.out;
        for (const auto& [key, value] : c.expected)
        {
            const auto& got = settings[Identifier (key)];
            EXPECT_TRUE (object->hasProperty (Identifier (key))) << key << ": " << result.out;
            // The expected value's type picks the check: strings compare as text, bools must also
            // be JSON bools, and numbers must match to within 1e-6.
            if (value.isString())
                EXPECT_EQ (got.toString(), value.toString()) << key;
            else if (value.isBool())
                EXPECT_TRUE (got.isBool() && (bool) got == (bool) value) << key << ": " << result.out;
            else
                EXPECT_NEAR ((double) got, (double) value, 1e-6) << key;
        }
    }

    INSTANTIATE_TEST_SUITE_P (Table, RenderJsonSettings, ::testing::ValuesIn (settingsCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    // The offline flag is set before the plug-in is prepared: a render runs at the render quality,
    // --realtime at the live one. The latency tells which oversampling was in force.
    TEST (RenderJson, RenderQualityAppliesOfflineAndNotInRealtime)
    {
        // The lambda uses EXPECT rather than ASSERT because gtest's ASSERT macros need a function
        // returning void.
        const auto latencyWith = [] (std::vector<std::string> options)
        {
            ScratchFolder folder;
            const auto result = renderWithJson (folder, makeQuietSignal (2, 480, 48000.0), options);
            EXPECT_EQ (result.status, 0) << result.err;
            return (int) parseJson (result.out)["latency_samples"];
        };

        const int atX1 = latencyWith ({ "--quality", "x1" });
        const int atX16 = latencyWith ({ "--quality", "x16" });
        // x1 and x16 must give different latencies, or the checks below could not tell which
        // oversampling was used.
        ASSERT_NE (atX1, atX16);

        // A render with --render-quality x16 runs at x16 even though the live quality is x1.
        EXPECT_EQ (latencyWith ({ "--quality", "x1", "--render-quality", "x16" }), atX16);
        // --realtime ignores the render quality and keeps x1.
        EXPECT_EQ (latencyWith ({ "--quality", "x1", "--render-quality", "x16", "--realtime" }), atX1);
        // "same" leaves the live quality, x16, in force.
        EXPECT_EQ (latencyWith ({ "--quality", "x16", "--render-quality", "same" }), atX16);
    }

    TEST (RenderJson, TheTextReportNamesTheLevelsAndTheLatency)
    {
        ScratchFolder folder;
        writeAudioFile (folder / "in.wav", makeOversSignal (2, 4800, 48000.0), 48000.0, 32);
        const auto result = runRender ({ pathOf (folder / "in.wav"), pathOf (folder / "out.wav") });
        ASSERT_EQ (result.status, 0) << result.err;

        // Each label must appear somewhere in the text report.
        for (const char* line : { "input true peak:", "output true peak:", "largest cut:", "latency:" })
            EXPECT_NE (result.out.find (line), std::string::npos) << line << " in\n" << result.out;
    }

    //==============================================================================
    // A file name is bytes: one that is not UTF-8 is named with each stray byte as \xNN in the text and
    // the JSON, and the JSON gives the path's exact bytes in hex beside it. A UTF-8 name stays as it is.
    struct FileNameCase
    {
        const char* name;
        std::string inputName, outputName;    // raw bytes
        std::string shownInput;               // how the reports show the input's name
        bool hasBytes;                        // input_bytes and output_bytes are given
    };

    void PrintTo (const FileNameCase& c, std::ostream* os)   { *os << c.name; }

    // 0xff and 0xfe can never occur in UTF-8, so each is shown as \xNN and the raw bytes are
    // added; the second case holds a valid two-byte UTF-8 sequence and is shown as it is, with no
    // byte fields.
    const FileNameCase fileNameCases[] {
        { "StrayBytes", "a\xff\xfe.wav", "b\xff\xfe.wav", "a\\xff\\xfe.wav", true },
        { "Utf8",       "Pr\xc3\xbc" "fung.wav", "out.wav", "Pr\xc3\xbc" "fung.wav", false },
    };

    // Two hex digits per byte, e.g. 0xff gives "ff" and '/' gives "2f"; the unsigned char cast
    // keeps bytes above 0x7f from sign-extending to negative ints.
    std::string hexOf (const std::string& bytes)
    {
        std::string hex;
        for (const auto b : bytes)
            hex += String::toHexString ((int) (unsigned char) b).paddedLeft ('0', 2).toStdString();
        return hex;
    }

    bool isUtf8 (const std::string& text)
    {
        return CharPointer_UTF8::isValidString (text.data(), (int) text.size());
    }

    class RenderFileName : public ::testing::TestWithParam<FileNameCase> {};

    TEST_P (RenderFileName, IsShownLosslesslyAndNeverAsGarbage)
    {
        const auto& c = GetParam();
        ScratchFolder folder;
        const auto folderPath = pathOf (folder.get());
        // The paths are joined as std::string so the raw bytes reach the tool unchanged.
        const auto inputPath = folderPath + "/" + c.inputName, outputPath = folderPath + "/" + c.outputName;

        // The input is made under its raw name with the system's own calls, not through the framework's strings.
        writeAudioFile (folder / "plain.wav", makeQuietSignal (2, 4800, 48000.0), 48000.0, 24);
        MemoryBlock wav;
        ASSERT_TRUE ((folder / "plain.wav").loadFileAsData (wav));
        // O_EXCL makes the open fail if a file of that name already exists.
        const int descriptor = ::open (inputPath.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE (descriptor, 0);
        ASSERT_EQ (::write (descriptor, wav.getData(), wav.getSize()), (ssize_t) wav.getSize());
        ::close (descriptor);

        const auto json = runRender ({ "--json", inputPath, outputPath });
        ASSERT_EQ (json.status, 0) << json.err;
        struct stat written {};
        EXPECT_EQ (::stat (outputPath.c_str(), &written), 0) << "the output is written under its own bytes";
        EXPECT_TRUE (isUtf8 (json.out)) << json.out;
        const auto report = parseJson (json.out);
        ASSERT_TRUE (report.isObject()) << json.out;
        // The report's input is the full path, folder included, with stray bytes escaped.
        EXPECT_EQ (report["input"].toString().toStdString(), folderPath + "/" + c.shownInput) << json.out;
        EXPECT_EQ (report.hasProperty ("input_bytes"), c.hasBytes) << json.out;
        EXPECT_EQ (report.hasProperty ("output_bytes"), c.hasBytes) << json.out;
        if (c.hasBytes)
        {
            // The hex covers the whole path, folder and all, not only the file name.
            EXPECT_EQ (report["input_bytes"].toString().toStdString(), hexOf (inputPath));
            EXPECT_EQ (report["output_bytes"].toString().toStdString(), hexOf (outputPath));
        }

        const auto text = runRender ({ inputPath, folderPath + "/text.wav" });
        ASSERT_EQ (text.status, 0) << text.err;
        EXPECT_TRUE (isUtf8 (text.out)) << text.out;
        // The text report pads the label to a fixed column and follows the name with " (".
        EXPECT_NE (text.out.find ("input:            " + folderPath + "/" + c.shownInput + " ("), std::string::npos) << text.out;

        ::unlink (inputPath.c_str());
        ::unlink (outputPath.c_str());
    }

    INSTANTIATE_TEST_SUITE_P (Table, RenderFileName, ::testing::ValuesIn (fileNameCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    //==============================================================================
    TEST (RenderDemo, WritesTheMixItsRenderAndTheReport)
    {
        ScratchFolder folder;
        // The demo folder is not created by the test; the tool is given only its path.
        const auto demoFolder = folder / "demo";
        const auto result = runRender ({ "--demo", pathOf (demoFolder), "--json" });
        ASSERT_EQ (result.status, 0) << result.err;

        const auto in = readAudioFile (demoFolder.getChildFile ("demo-in.wav"));
        const auto out = readAudioFile (demoFolder.getChildFile ("demo-out.wav"));
        ASSERT_TRUE (in.valid && out.valid);
        // A magnitude above 1.5 is about +3.5 dBFS, well over full scale.
        EXPECT_GT (in.audio.getMagnitude (0, in.audio.getNumSamples()), 1.5f) << "strong overs";
        EXPECT_EQ (out.audio.getNumSamples(), in.audio.getNumSamples());
        EXPECT_EQ (out.audio.getNumChannels(), 2);
        // The default ceiling is 0 dB, and 0.1 dB leaves room for measurement error.
        EXPECT_LE (referenceTruePeakDb (out.audio), 0.1);

        const auto saved = parseJson (demoFolder.getChildFile ("demo-report.json").loadFileAsString().toStdString());
        ASSERT_TRUE (saved.isObject());
        // Both objects are serialized again the same way, so only their contents are compared and
        // not how either was laid out.
        EXPECT_EQ (JSON::toString (saved, true), JSON::toString (parseJson (result.out), true));
        EXPECT_GT ((double) saved["max_cut_db"], 3.0);
    }
}
} // namespace krel
