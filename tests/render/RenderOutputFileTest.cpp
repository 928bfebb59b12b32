// What happens to the files krel-render writes: a file it replaces keeps its owner and permissions, and a
// write the system refuses (here a file-size limit, as a full disk would) names the output and the
// system's reason on stderr, leaves nothing behind and keeps stdout for the report alone; a report that
// cannot reach stdout fails the run, the outputs staying written.
#include "render/AudioFixtures.h"
#include "render/RenderProcess.h"
#include "render/ToolRunner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace krel
{
using namespace juce;

namespace
{
    // Masking with 07777 keeps the permission bits plus set-user-ID, set-group-ID and sticky, and
    // drops the file-type bits. If stat fails, the result is (mode_t)-1, which matches no mode in
    // the table.
    mode_t permissionsOf (const File& file)
    {
        struct stat s {};
        return ::stat (file.getFullPathName().toRawUTF8(), &s) == 0 ? (s.st_mode & 07777) : (mode_t) -1;
    }

    // Fails the test when chmod refuses, for example on a file the test no longer owns.
    void setPermissions (const File& file, mode_t mode)
    {
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), mode), 0) << file.getFullPathName();
    }

    // Returns (-1, -1) if stat fails, so a missing file never compares equal to a real owner.
    std::pair<uid_t, gid_t> ownerOf (const File& file)
    {
        struct stat s {};
        return ::stat (file.getFullPathName().toRawUTF8(), &s) == 0 ? std::pair (s.st_uid, s.st_gid)
                                                                     : std::pair ((uid_t) -1, (gid_t) -1);
    }

    // The user and group id given to the output in the root-only cases.
    constexpr uid_t nobody = 65534;

    struct PermissionCase
    {
        const char* name;
        const char* outputName;
        mode_t outputMode;
        // Also sets the mode of the .png written beside the output, checked separately.
        mode_t plotMode;   // 0: no --plot
        bool ownedByNobody;   // the output given away (only root can) before it is replaced
    };

    void PrintTo (const PermissionCase& c, std::ostream* os)   { *os << c.name; }

    // Modes no usual umask gives a new file, so that only keeping them passes.
    // A set-group-ID bit survives only if the mode is set after the owner.
    const PermissionCase permissionCases[] {
        { "ReadOnlyWav",        "out.wav",  0400,  0,    false },
        { "FlacGroupWriteOnly", "out.flac", 0620,  0,    false },
        { "PlotKeepsItsOwn",    "out.wav",  0660,  0604, false },
        { "AnotherOwner",       "out.aiff", 0640,  0,    true },
        { "AnotherOwnerSetGid", "out.wav",  02750, 0,    true },
    };

    class RenderReplacedFile : public ::testing::TestWithParam<PermissionCase> {};

    TEST_P (RenderReplacedFile, KeepsTheOwnerAndPermissionsOfTheFileItReplaces)
    {
        const auto& c = GetParam();
        // chown to another user needs root, so the rows marked ownedByNobody are skipped
        // otherwise.
        if (c.ownedByNobody && ::geteuid() != 0)
            GTEST_SKIP() << "giving a file to another owner needs root";
        ScratchFolder folder;
        // 4800 frames at 48 kHz is a tenth of a second, enough to produce a valid output quickly.
        writeAudioFile (folder / "in.wav", makeOversSignal (2, 4800, 48000.0), 48000.0, 24);
        const auto output = folder / c.outputName;
        // The plot path takes the output's name with a png extension, e.g. out.wav gives out.png.
        const auto plot = output.withFileExtension ("png");

        // The earlier content is text, not audio, so a valid audio read afterwards proves the file
        // was replaced.
        output.replaceWithText ("an earlier render\n");
        if (c.ownedByNobody)
        {
            // The owner is changed before chmod below, so the mode set afterwards is the one the
            // run must keep.
            ASSERT_EQ (::chown (output.getFullPathName().toRawUTF8(), nobody, nobody), 0);
        }
        setPermissions (output, c.outputMode);
        // Recorded after any chown, so the expected owner is the nobody id in those rows and the
        // current user otherwise.
        const auto ownerBefore = ownerOf (output);
        std::vector<std::string> args { pathOf (folder / "in.wav"), pathOf (output) };
        if (c.plotMode != 0)
        {
            plot.replaceWithText ("an earlier picture\n");
            setPermissions (plot, c.plotMode);
            args.insert (args.begin(), "--plot");
        }

        const auto result = runRender (args);

        ASSERT_EQ (result.status, 0) << result.err;
        EXPECT_TRUE (readAudioFile (output).valid) << "the output was not replaced";
        EXPECT_EQ (permissionsOf (output), c.outputMode);
        EXPECT_EQ (ownerOf (output), ownerBefore);
        if (c.plotMode != 0)
        {
            // A real PNG is far larger than the 20-byte text placed there before, so a size above
            // 1000 bytes shows it was rewritten.
            EXPECT_GT (plot.getSize(), 1000) << "the plot was not replaced";
            EXPECT_EQ (permissionsOf (plot), c.plotMode);
        }
    }

    INSTANTIATE_TEST_SUITE_P (Table, RenderReplacedFile, ::testing::ValuesIn (permissionCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    //==============================================================================
    enum class Report { none, text, json };

    struct RefusedWriteCase
    {
        const char* name;
        std::vector<std::string> arguments;   // IN, IN2, OUT (the output folder) and OUTFILE stand for fixture paths
        // Each name is joined to the output folder to form the "cannot write" message expected on
        // stderr.
        std::vector<const char*> outputsNamed;   // each in a message on stderr, under OUT
        Report report;                         // what stdout holds
    };

    void PrintTo (const RefusedWriteCase& c, std::ostream* os)   { *os << c.name; }

    // IN OUT prints no report, a batch prints text unless --json is given, and Album runs the
    // joint path with two outputs.
    const RefusedWriteCase refusedWriteCases[] {
        { "SingleFile",  { "IN", "OUTFILE" },                                      { "a.wav" },          Report::none },
        { "BatchOfOne",  { "--out-dir", "OUT", "IN", "--json" },                   { "a.wav" },          Report::json },
        { "BatchText",   { "--out-dir", "OUT", "-j", "2", "IN", "IN2" },           { "a.wav", "b.wav" }, Report::text },
        { "Album",       { "--out-dir", "OUT", "--album", "--target-lufs", "-14", "IN", "IN2", "--json" },
                         { "a.wav", "b.wav" },                                                           Report::json },
    };

    class RenderRefusedWrite : public ::testing::TestWithParam<RefusedWriteCase> {};

    TEST_P (RenderRefusedWrite, SaysWhyOnStderrNamingTheOutputAndLeavesNothing)
    {
        const auto& c = GetParam();
        ScratchFolder folder;
        (folder / "in").createDirectory();
        (folder / "out").createDirectory();
        // Two seconds of 24-bit stereo: far more than the limit below.
        writeAudioFile (folder / "in/a.wav", makeOversSignal (2, 96000, 48000.0), 48000.0, 24);
        writeAudioFile (folder / "in/b.wav", makeQuietSignal (2, 96000, 48000.0), 48000.0, 24);
        (folder / "out/a.wav").replaceWithText ("an earlier render\n");
        const auto before = snapshotOf (folder.get());

        // Unlike the helper in the options test, only whole words are replaced here; there is no
        // "DIR/" prefix form.
        const std::map<std::string, File> paths { { "IN", folder / "in/a.wav" }, { "IN2", folder / "in/b.wav" },
                                                  { "OUT", folder / "out" }, { "OUTFILE", folder / "out/a.wav" } };
        std::vector<std::string> args;
        for (const auto& a : c.arguments)
            args.push_back (paths.count (a) > 0 ? pathOf (paths.at (a)) : a);

        // The input holds 96000 × 2 channels × 3 bytes = 576000 bytes of samples. A 24-bit output
        // of the same length cannot fit in 65536 bytes.
        constexpr long long fileSizeLimit = 65536;
        RenderProcess render (args, Display::inherited, fileSizeLimit);
        const auto result = render.wait();

        // Status 1, not the 2 used for usage errors: the arguments were valid and the write itself
        // failed.
        EXPECT_EQ (result.status, 1) << result.err;
        for (const auto* name : c.outputsNamed)
        {
            // For example, "cannot write <folder>/out/a.wav: file too large", with the system's
            // reason after the colon.
            const auto message = "cannot write " + pathOf ((folder / "out").getChildFile (name)) + ": file too large";
            EXPECT_NE (result.err.find (message), std::string::npos) << "no '" << message << "' in: " << result.err;
        }
        // Equal snapshots mean no partial output or leftover temporary file remains and the
        // earlier a.wav is unchanged.
        EXPECT_TRUE (snapshotOf (folder.get()) == before) << "files were added, removed or changed";

        // stdout holds the report and nothing else; IN OUT prints none when it fails.
        EXPECT_EQ (result.out.find ("krel-render:"), std::string::npos) << result.out;
        switch (c.report)
        {
            case Report::none:
                EXPECT_TRUE (result.out.empty()) << result.out;
                break;
            case Report::text:
                // The text summary still prints, counting none of the two inputs as rendered.
                EXPECT_NE (result.out.find ("files:            0 of 2 rendered"), std::string::npos) << result.out;
                break;
            case Report::json:
                // The failure count must match the outputs named: 1 for BatchOfOne, 2 for Album.
                EXPECT_EQ ((int) parseJson (result.out)["summary"]["failed"], (int) c.outputsNamed.size()) << result.out;
                break;
        }
    }

    INSTANTIATE_TEST_SUITE_P (Table, RenderRefusedWrite, ::testing::ValuesIn (refusedWriteCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    //==============================================================================
    struct FullStdoutCase
    {
        const char* name;
        std::vector<std::string> arguments;   // IN, IN2, OUT (the output folder) and OUTFILE stand for fixture paths
        std::vector<const char*> outputs;      // under OUT, each written in full all the same
    };

    void PrintTo (const FullStdoutCase& c, std::ostream* os)   { *os << c.name; }

    // Rows without outputs (analysis and help) check only the exit status and the stderr message.
    const FullStdoutCase fullStdoutCases[] {
        { "SingleJson",   { "--json", "IN", "OUTFILE" },            { "a.wav" } },
        { "SingleText",   { "IN", "OUTFILE" },                      { "a.wav" } },
        { "BatchJson",    { "--json", "--out-dir", "OUT", "IN", "IN2" }, { "a.wav", "b.wav" } },
        { "BatchText",    { "--out-dir", "OUT", "IN", "IN2" },      { "a.wav", "b.wav" } },
        { "AnalyzeText",  { "--analyze", "IN" },                    {} },
        { "AnalyzeJson",  { "--analyze", "--json", "IN", "IN2" },   {} },
        { "Help",         { "--help" },                             {} },
    };

    class RenderReportToFullStdout : public ::testing::TestWithParam<FullStdoutCase> {};

    TEST_P (RenderReportToFullStdout, FailsSayingSoAndKeepsTheOutputs)
    {
        const auto& c = GetParam();
        ScratchFolder folder;
        (folder / "in").createDirectory();
        (folder / "out").createDirectory();
        writeAudioFile (folder / "in/a.wav", makeOversSignal (2, 4800, 48000.0), 48000.0, 24);
        writeAudioFile (folder / "in/b.wav", makeQuietSignal (2, 4800, 48000.0), 48000.0, 24);

        const std::map<std::string, File> paths { { "IN", folder / "in/a.wav" }, { "IN2", folder / "in/b.wav" },
                                                  { "OUT", folder / "out" }, { "OUTFILE", folder / "out/a.wav" } };
        std::vector<std::string> args;
        for (const auto& a : c.arguments)
            args.push_back (paths.count (a) > 0 ? pathOf (paths.at (a)) : a);

        // stdout goes to /dev/full, where every write fails for lack of space, so only the
        // report's own output can fail.
        RenderProcess render (args, Display::inherited, 0, "/dev/full");
        const auto result = render.wait();

        EXPECT_EQ (result.status, 1) << result.err;
        // stderr must hold exactly this one line: no other error, and no partial report.
        EXPECT_EQ (result.err, "krel-render: the report could not be written to standard output\n");
        // The audio files were written before the report failed, and they must stay complete and
        // readable.
        for (const auto* name : c.outputs)
            EXPECT_TRUE (readAudioFile ((folder / "out").getChildFile (name)).valid) << name;
    }

    INSTANTIATE_TEST_SUITE_P (Table, RenderReportToFullStdout, ::testing::ValuesIn (fullStdoutCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });
}
} // namespace krel
