// Options whose effect depends on the others: --format with IN OUT (OUT's extension decides; the two
// must agree), --dither tpdf on float or lossy output (warned about, once), the options --analyze takes
// and refuses, and the album lines of a batch's report (only with --album).
#include "render/AudioFixtures.h"
#include "render/ToolRunner.h"

#include <gtest/gtest.h>

namespace krel
{
using namespace juce;

namespace
{
    // IN, IN2 (float WAVs) and DIR stand for fixture paths; other words are kept.
    std::vector<std::string> resolved (const ScratchFolder& folder, const std::vector<std::string>& arguments)
    {
        // Only the whole words IN, IN2 and DIR are swapped, and any word starting "DIR/" is
        // rebased onto the output folder. For example, "DIR/out.flac" becomes pathOf(folder/"out")
        // + "/out.flac", because substr(3) keeps the slash. Every other word, such as "--format",
        // passes through unchanged and in its original order.
        const std::map<std::string, File> paths { { "IN", folder / "in.wav" }, { "IN2", folder / "in2.wav" },
                                                  { "DIR", folder / "out" } };
        std::vector<std::string> args;
        for (const auto& a : arguments)
            args.push_back (paths.count (a) > 0 ? pathOf (paths.at (a))
                                                : a.rfind ("DIR/", 0) == 0 ? pathOf (folder / "out") + a.substr (3) : a);
        return args;
    }

    // Writes two stereo, 32-bit WAVs of 24000 frames at 48 kHz (half a second each) and creates
    // the "out" folder that DIR names. Tests that take a snapshot do so after this call, so these
    // fixtures count as the starting state.
    void writeInputs (const ScratchFolder& folder)
    {
        writeAudioFile (folder / "in.wav", makeOversSignal (2, 24000, 48000.0), 48000.0, 32);
        writeAudioFile (folder / "in2.wav", makeQuietSignal (2, 24000, 48000.0), 48000.0, 32);
        (folder / "out").createDirectory();
    }

    // Reads the whole file and returns its first four bytes as text. It returns an empty string
    // when the file is missing or shorter than four bytes, so the comparison fails instead of
    // reading past the data.
    String magicOf (const File& file)
    {
        MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes.getSize() >= 4 ? String::fromUTF8 (static_cast<const char*> (bytes.getData()), 4) : String();
    }

    //==============================================================================
    struct FormatCase
    {
        const char* name;
        std::vector<std::string> arguments;
        // The exit status the run must end with: 0 when a file is written, 2 for a usage error.
        int expectedStatus;
        const char* expected;   // the written file's first four bytes, or a part of the error
    };

    // Lets gtest print a failing parameter by its name instead of dumping the struct's bytes.
    void PrintTo (const FormatCase& c, std::ostream* os)   { *os << c.name; }

    // Only the first two cases write a file. In DotInTheFolderOnly, the ".wav" belongs to the
    // folder x.wav, so OUT's own name 'out' has no extension and still disagrees with --format
    // wav.
    const FormatCase formatCases[] {
        { "FlacAgreesWithFlac",       { "--format", "flac", "IN", "DIR/out.flac" },   0, "fLaC" },
        { "AiffAgreesWithAif",        { "--format=AIFF", "IN", "DIR/out.aif" },       0, "FORM" },
        { "FlacDisagreesWithWav",     { "--format", "flac", "IN", "DIR/out.wav" },    2,
                                      "--format flac disagrees with OUT, 'out.wav': with IN OUT the type comes from OUT's extension" },
        { "OutWithoutAnExtension",    { "--format", "wav", "IN", "DIR/out" },         2, "--format wav disagrees with OUT, 'out'" },
        { "DotInTheFolderOnly",       { "--format", "wav", "IN", "DIR/x.wav/out" },   2, "--format wav disagrees with OUT, 'out'" },
        { "DemoWritesWav",            { "--format", "wav", "--demo", "DIR" },         2, "does not apply to --demo" },
    };

    class RenderFormatWithInAndOut : public ::testing::TestWithParam<FormatCase> {};

    // Each case runs the tool once in its own scratch folder, then either checks the four leading
    // bytes of the file written or checks that the refusal was a single prefixed stderr line and
    // left the folder untouched.
    TEST_P (RenderFormatWithInAndOut, WorksWhenItAgreesWithOutAndSaysWhyWhenNot)
    {
        const auto& c = GetParam();
        ScratchFolder folder;
        writeInputs (folder);
        // Taken before the run so that a refused run can be shown to have created, removed or
        // changed nothing.
        const auto before = snapshotOf (folder.get());

        const auto result = runRender (resolved (folder, c.arguments));

        ASSERT_EQ (result.status, c.expectedStatus) << result.err;
        if (c.expectedStatus == 0)
        {
            // The last argument is always OUT, so resolving it again gives the written path, e.g.
            // "DIR/out.flac" becomes folder/out/out.flac.
            const auto output = File (resolved (folder, { c.arguments.back() }).front());
            EXPECT_EQ (magicOf (output), c.expected) << output.getFullPathName();
            return;
        }
        // rfind with a start position of 0 only matches at the very start, so the error must begin
        // with the program prefix.
        EXPECT_EQ (result.err.rfind ("krel-render: ", 0), 0u) << result.err;
        EXPECT_NE (result.err.find (c.expected), std::string::npos) << result.err;
        // Exactly one newline means the message is a single line, with nothing printed before or
        // after it.
        EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1) << "one line: " << result.err;
        EXPECT_TRUE (snapshotOf (folder.get()) == before) << "a usage error wrote files";
    }

    // Names each instance after its case, so the case names must stay unique and usable as test
    // names.
    INSTANTIATE_TEST_SUITE_P (Table, RenderFormatWithInAndOut, ::testing::ValuesIn (formatCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    //==============================================================================
    const char* const floatWarning = "krel-render: warning: --dither tpdf applies to 16 and 24 bits; "
                                     "32-bit float output is written without dither\n";
    const char* const lossyWarning = "krel-render: warning: --dither tpdf applies to 16 and 24 bits; "
                                     "lossy outputs are coded from float and take no dither\n";

    struct DitherWarningCase
    {
        const char* name;
        std::vector<std::string> arguments;
        // When this is nullptr, the test only checks that no "warning:" text appears at all, using
        // the count in warnings (0 in every such row).
        const char* warning;   // the one warning expected, or nullptr for none
        int warnings;          // how many times
    };

    void PrintTo (const DitherWarningCase& c, std::ostream* os)   { *os << c.name; }

    // Each row that has a warning expects it exactly once, even when a batch of two inputs would
    // meet the condition twice.
    const DitherWarningCase ditherWarningCases[] {
        { "FloatAskedFor",            { "--bits", "32f", "--dither", "tpdf", "IN", "DIR/out.wav" },        floatWarning, 1 },
        // A float WAV stays float by default: the dither asked for does not happen either.
        { "FloatByDefault",           { "--dither", "tpdf", "IN", "DIR/out.wav" },                         floatWarning, 1 },
        { "OnceForABatch",            { "--bits", "32f", "--dither", "tpdf", "--out-dir", "DIR", "IN", "IN2" }, floatWarning, 1 },
        { "IntegerOutputIsDithered",  { "--bits", "24", "--dither", "tpdf", "IN", "DIR/out.wav" },         nullptr,      0 },
        { "FloatWithoutDitherAsked",  { "--bits", "32f", "IN", "DIR/out.wav" },                            nullptr,      0 },
        // A lossy file is coded from float: no float WAV is written, and no dither applies.
        { "LossyOutput",              { "--dither", "tpdf", "IN", "DIR/out.mp3" },                         lossyWarning, 1 },
        { "LossyOnceForABatch",       { "--dither", "tpdf", "--format", "opus", "--out-dir", "DIR", "IN", "IN2" }, lossyWarning, 1 },
        { "LossyWithoutDitherAsked",  { "IN", "DIR/out.m4a" },                                             nullptr,      0 },
    };

    class RenderDitherWarning : public ::testing::TestWithParam<DitherWarningCase> {};

    // The search restarts one character after each match, so overlapping matches are counted too.
    // For example, "aa" appears twice in "aaa".
    int occurrences (const std::string& text, const std::string& wanted)
    {
        int found = 0;
        for (auto at = text.find (wanted); at != std::string::npos; at = text.find (wanted, at + 1))
            ++found;
        return found;
    }

    TEST_P (RenderDitherWarning, WarnsOnceWhenTpdfMeetsFloatOrLossyOutput)
    {
        const auto& c = GetParam();
        ScratchFolder folder;
        writeInputs (folder);

        // --json is appended to every case so that stdout must parse as a JSON object. A warning
        // that leaked to stdout would break the parse.
        auto args = resolved (folder, c.arguments);
        args.push_back ("--json");
        const auto result = runRender (args);

        // Every case must succeed: the warning is advice, never a reason to fail.
        ASSERT_EQ (result.status, 0) << result.err;
        if (c.warning != nullptr)
        {
                EXPECT_EQ (occurrences (result.err, c.warning), c.warnings) << result.err;
        }
        // Counting every "warning:" catches any extra or different warning, beyond the one named
        // in the case.
        EXPECT_EQ (occurrences (result.err, "warning:"), c.warnings) << "no other warning: " << result.err;
        EXPECT_TRUE (parseJson (result.out).isObject()) << "the warning must stay off stdout: " << result.out;
    }

    INSTANTIATE_TEST_SUITE_P (Table, RenderDitherWarning, ::testing::ValuesIn (ditherWarningCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    //==============================================================================
    // --analyze measures the file as it is and writes nothing: each option it has no use for is a usage
    // error that says why; those it uses (--ceiling, --codec-check, --json, -j, --recursive) work.
    struct AnalyzeCase
    {
        const char* name;
        std::vector<std::string> options;
        const char* expectedMessage;   // nullptr: accepted
    };

    void PrintTo (const AnalyzeCase& c, std::ostream* os)   { *os << c.name; }

    // The last row combines every option --analyze accepts, and its JSON is checked for each
    // option's effect.
    const AnalyzeCase analyzeCases[] {
        { "Mode",          { "--mode", "classic" },            "--mode has no effect with --analyze: it runs no plug-in and measures the file as it is" },
        { "Softness",      { "--softness", "20" },             "--softness has no effect with --analyze: it runs no plug-in" },
        { "Gain",          { "--gain", "3" },                  "--gain has no effect with --analyze: it runs no plug-in" },
        { "Quality",       { "--quality", "x8" },              "--quality has no effect with --analyze: it runs no plug-in" },
        { "RenderQuality", { "--render-quality", "x8" },       "--render-quality has no effect with --analyze: it runs no plug-in" },
        { "Phase",         { "--phase", "minimum" },           "--phase has no effect with --analyze: it runs no plug-in" },
        { "Delta",         { "--delta" },                      "--delta has no effect with --analyze: it runs no plug-in" },
        { "Bypass",        { "--bypass" },                     "--bypass has no effect with --analyze: it runs no plug-in" },
        { "Realtime",      { "--realtime" },                   "--realtime has no effect with --analyze: it runs no plug-in" },
        { "Block",         { "--block", "256" },               "--block has no effect with --analyze: it runs no plug-in" },
        { "Drive",         { "--drive", "3" },                 "--drive has no effect with --analyze: it measures the file as it is" },
        { "TargetLufs",    { "--target-lufs", "-14" },         "--target-lufs has no effect with --analyze: it measures the file as it is" },
        { "Album",         { "--album", "--target-lufs=-14" }, "--album has no effect with --analyze: it measures the file as it is" },
        { "CodecSafe",     { "--codec-safe" },                 "--codec-safe has no effect with --analyze: it measures the file as it is" },
        { "Bits",          { "--bits", "16" },                 "--bits has no effect with --analyze: it writes nothing" },
        { "Dither",        { "--dither", "tpdf" },             "--dither has no effect with --analyze: it writes nothing" },
        { "Format",        { "--format", "flac" },             "--format has no effect with --analyze: it writes nothing" },
        { "Bitrate",       { "--bitrate", "128" },             "--bitrate has no effect with --analyze: it writes nothing" },
        { "Plot",          { "--plot" },                       "--plot has no effect with --analyze: it writes nothing" },
        { "OutDir",        { "--out-dir", "DIR" },             "--out-dir has no effect with --analyze: it writes nothing" },
        { "Deliver",       { "--deliver", "flac" },            "--deliver has no effect with --analyze: it writes nothing" },
        { "Demo",          { "--demo", "DIR" },                "--demo has no effect with --analyze: it writes nothing" },
        { "TheOnesItUses", { "--ceiling", "-1", "--codec-check", "mp3:128", "--json", "-j", "2", "--recursive" }, nullptr },
    };

    class RenderAnalyzeOptions : public ::testing::TestWithParam<AnalyzeCase> {};

    TEST_P (RenderAnalyzeOptions, RefusesWhatItCannotUseAndSaysWhy)
    {
        const auto& c = GetParam();
        ScratchFolder folder;
        writeInputs (folder);
        const auto before = snapshotOf (folder.get());
        // --analyze goes first and IN last. For example, {"--bits","16"} becomes "--analyze --bits
        // 16 <folder>/in.wav".
        auto args = c.options;
        args.insert (args.begin(), "--analyze");
        args.push_back ("IN");
        const auto result = runRender (resolved (folder, args));

        // Checked for accepted and refused cases alike, since --analyze must write nothing either
        // way.
        EXPECT_TRUE (snapshotOf (folder.get()) == before) << "--analyze wrote or changed files";
        if (c.expectedMessage == nullptr)
        {
            EXPECT_EQ (result.status, 0) << result.err;
            const auto report = parseJson (result.out);
            // The accepted row asks for --json, so stdout carries a report: the measured true
            // peak, the ceiling echoed from "--ceiling -1", and one codec check from the single
            // "--codec-check mp3:128".
            EXPECT_TRUE (report["true_peak_dbtp"].isDouble()) << result.out;
            EXPECT_EQ ((double) report["ceiling_db"], -1.0) << result.out;
            EXPECT_EQ (report["codec_checks"].size(), 1) << result.out;
            return;
        }
        // A refusal is a usage error: status 2, the reason on stderr and nothing on stdout.
        EXPECT_EQ (result.status, 2);
        EXPECT_NE (result.err.find (c.expectedMessage), std::string::npos) << result.err;
        EXPECT_TRUE (result.out.empty()) << result.out;
    }

    INSTANTIATE_TEST_SUITE_P (Table, RenderAnalyzeOptions, ::testing::ValuesIn (analyzeCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    //==============================================================================
    // The files' joint figures are an album's only with --album: otherwise the text speaks of all files
    // and the JSON summary has no album_drive_db.
    TEST (RenderBatchSummaryText, SaysAlbumOnlyWithAlbum)
    {
        ScratchFolder folder;
        writeInputs (folder);

        // Takes the options by value so it can append "--out-dir DIR IN IN2" to them. It checks
        // that the run succeeded and returns stdout.
        const auto run = [&] (std::vector<std::string> options)
        {
            for (const auto* a : { "--out-dir", "DIR", "IN", "IN2" })
                options.push_back (a);
            const auto result = runRender (resolved (folder, options));
            EXPECT_EQ (result.status, 0) << result.err;
            return result.out;
        };
        const auto lines = [&] (std::vector<std::string> options) { return StringArray::fromLines (run (options)); };

        // Keeps, in their original order, the lines that begin with prefix.
        const auto startingWith = [] (const StringArray& text, const String& prefix)
        {
            StringArray found;
            for (const auto& line : text)
                if (line.startsWith (prefix))
                    found.add (line);
            return found;
        };

        // With no options, each file is rendered separately: no "album" line, and the summary
        // speaks of "all files".
        const auto separate = lines ({});
        EXPECT_TRUE (startingWith (separate, "album").isEmpty()) << separate.joinIntoString ("\n");
        // Compares the whole line, padding included, so the column alignment of the text report is
        // fixed here.
        EXPECT_EQ (startingWith (separate, "files:"), StringArray ("files:            2 of 2 rendered"));
        // Each label is padded to the same width, and each must appear exactly once.
        for (const auto* label : { "all files integrated: ", "all files range:      ", "all files true peak:  " })
            EXPECT_EQ (startingWith (separate, label).size(), 1) << label << " in\n" << separate.joinIntoString ("\n");

        // --album with --target-lufs -16 gives both files one drive, and the labels switch from
        // "all files" to "album".
        const auto album = lines ({ "--album", "--target-lufs", "-16" });
        const auto albumLine = startingWith (album, "album:");
        ASSERT_EQ (albumLine.size(), 1) << album.joinIntoString ("\n");
        EXPECT_TRUE (albumLine[0].startsWith ("album:            2 of 2 files rendered, one drive of ")) << albumLine[0];
        EXPECT_TRUE (startingWith (album, "files:").isEmpty()) << album.joinIntoString ("\n");
        for (const auto* label : { "album integrated: ", "album range:      ", "album true peak:  " })
            EXPECT_EQ (startingWith (album, label).size(), 1) << label << " in\n" << album.joinIntoString ("\n");
        // No "all files" line may remain alongside the album ones.
        EXPECT_TRUE (startingWith (album, "all files").isEmpty()) << album.joinIntoString ("\n");

        const auto separateJson = parseJson (run ({ "--json" }))["summary"];
        EXPECT_FALSE (separateJson.hasProperty ("album_drive_db"));
        EXPECT_TRUE (separateJson["integrated_lufs"].isDouble());
        const auto albumJson = parseJson (run ({ "--json", "--album", "--target-lufs", "-16" }))["summary"];
        EXPECT_TRUE (albumJson["album_drive_db"].isDouble());
        // With a target of -16 LUFS, the album's joint integrated loudness must land within 0.1 LU
        // of it.
        EXPECT_NEAR ((double) albumJson["integrated_lufs"], -16.0, 0.1);
    }
}

TEST (RenderVersion, IsTheOneInTheVersionFile)
{
    // The file named by KREL_VERSION_FILE is read and trimmed. The wildcard match asks for at
    // least two dots, as in a three-part version.
    const auto version = File (KREL_VERSION_FILE).loadFileAsString().trim();
    ASSERT_TRUE (version.matchesWildcard ("*.*.*", true)) << version;

    const auto result = runRender ({ "--version" });
    EXPECT_EQ (result.status, 0);
    // stdout must be exactly the program name, one space, the version and a newline, with nothing
    // on stderr.
    EXPECT_EQ (result.out, "krel-render " + version.toStdString() + "\n");
    EXPECT_EQ (result.err, "");
}
} // namespace krel
