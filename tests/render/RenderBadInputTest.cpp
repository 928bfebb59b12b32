// Bad invocations: each gets its exit status and a one-line message on stderr, and none of them
// leaves a file behind or touches an existing one, whether OUT exists or not.
#include "render/AudioFixtures.h"
#include "render/ToolRunner.h"

#include <gtest/gtest.h>

namespace krel
{
using namespace juce;

namespace
{
    // One row of the bad-invocation table, run once with an existing output file and once with a
    // fresh one.
    struct BadInvocation
    {
        const char* name;
        // Tokens found among these names become full paths; all others, such as option names and
        // values, pass through as written.
        std::vector<std::string> arguments;   // IN, IN3, TEXT, TEXTAIFF, MISSING, LINK and OUT stand for fixture paths
        // Extension of the OUT file, which lets a row reach FLAC, AIFF or an unknown output type.
        const char* outputExtension;
        // 1 in the table where the input file cannot be used, and 2 for a wrong command line.
        int expectedStatus;
        const char* expectedMessage;
    };

    // 25 rows, each combined with both targets below, for 50 tests.
    const BadInvocation badInvocations[] {
        { "MissingInput",        { "MISSING", "OUT" },                          "wav",  1, "no such file" },
        { "InputNotAudio",       { "TEXT", "OUT" },                             "wav",  1, "cannot read" },
        { "ThreeChannels",       { "IN3", "OUT" },                              "wav",  1, "3 channels" },
        { "OutputIsInput",       { "IN", "IN" },                                "wav",  2, "same file" },
        { "OutputLinksToInput",  { "IN", "LINK" },                              "wav",  2, "same file" },
        { "UnknownOption",       { "--loudness", "3", "IN", "OUT" },            "wav",  2, "unknown option '--loudness'" },
        { "UnknownMode",         { "--mode", "loud", "IN", "OUT" },             "wav",  2, "hard|classic|pro|hybrid" },
        { "UnknownQuality",      { "--quality=x3", "IN", "OUT" },               "wav",  2, "x1|x2|x4" },
        { "UnknownRenderQuality", { "--render-quality", "x3", "IN", "OUT" },    "wav",  2, "expects same|x1|x2|x4" },
        { "AiffNotAudio",        { "TEXTAIFF", "OUT" },                         "wav",  1, "not an audio file" },
        { "NotANumber",          { "--ceiling", "minus6", "IN", "OUT" },        "wav",  2, "expects a number" },
        { "NumberWithUnit",      { "--gain", "3dB", "IN", "OUT" },              "wav",  2, "expects a number" },
        { "CeilingAboveRange",   { "--ceiling", "3", "IN", "OUT" },             "wav",  2, "out of range" },
        { "GainBelowRange",      { "--gain=-13", "IN", "OUT" },                 "wav",  2, "out of range" },
        { "SoftnessAboveRange",  { "--softness", "101", "IN", "OUT" },          "wav",  2, "out of range" },
        { "BlockOfZero",         { "--block", "0", "IN", "OUT" },               "wav",  2, "out of range" },
        { "BlockNotWhole",       { "--block", "64.5", "IN", "OUT" },            "wav",  2, "whole number" },
        { "UnknownBits",         { "--bits", "20", "IN", "OUT" },               "wav",  2, "16|24|32f" },
        { "FloatForFlac",        { "--bits", "32f", "IN", "OUT" },              "flac", 2, "only for WAV" },
        { "FloatForAiff",        { "--bits=32f", "IN", "OUT" },                 "aiff", 2, "only for WAV" },
        { "UnknownOutputType",   { "IN", "OUT" },                               "wma",  2, "OUT must be" },
        { "SwitchWithValue",     { "--delta=yes", "IN", "OUT" },                "wav",  2, "takes no value" },
        { "ValueMissing",        { "IN", "OUT", "--ceiling" },                  "wav",  2, "needs a value" },
        { "OutputMissing",       { "IN" },                                      "wav",  2, "missing OUT" },
        { "ExtraArgument",       { "IN", "OUT", "OUT" },                        "wav",  2, "unexpected argument" },
    };

    // existingFile makes the test write OUT before the run; freshName leaves OUT absent.
    enum class Target { existingFile, freshName };

    class RenderBadInput : public ::testing::TestWithParam<std::tuple<BadInvocation, Target>>
    {
    protected:
        // Runs for every row and target pair, so each test starts from the same files.
        void SetUp() override
        {
            // A stereo 32-bit file of loud overs for IN, and a 3-channel file that the
            // ThreeChannels row must refuse.
            writeAudioFile (folder / "in.wav", makeOversSignal (2, 4800, 48000.0), 48000.0, 32);
            writeAudioFile (folder / "three.wav", makeQuietSignal (3, 4800, 48000.0), 48000.0, 24);
            (folder / "text.wav").replaceWithText ("not audio at all\n");
            (folder / "text.aiff").replaceWithText ("not audio at all\n");
            (folder / "in.wav").createSymbolicLink (folder / "link.wav", true);
        }

        File outputFile() const
        {
            const auto& [invocation, target] = GetParam();
            // The name depends on the target, for example "fresh.flac" or "existing.wav".
            const String name = target == Target::existingFile ? "existing." : "fresh.";
            return folder.get().getChildFile (name + invocation.outputExtension);
        }

        std::vector<std::string> resolvedArguments() const
        {
            const std::map<std::string, File> paths {
                { "IN", folder / "in.wav" },    { "IN3", folder / "three.wav" }, { "TEXT", folder / "text.wav" },
                { "TEXTAIFF", folder / "text.aiff" },
                { "LINK", folder / "link.wav" }, { "MISSING", folder / "missing.wav" }, { "OUT", outputFile() },
            };

            std::vector<std::string> args;
            for (const auto& a : std::get<0> (GetParam()).arguments)
                args.push_back (paths.count (a) > 0 ? pathOf (paths.at (a)) : a);
            return args;
        }

        // Holds every fixture file and OUT, so each snapshot covers both the inputs and the
        // output.
        ScratchFolder folder;
    };

    TEST_P (RenderBadInput, FailsWithItsStatusAndMessageAndLeavesFilesAlone)
    {
        const auto& [invocation, target] = GetParam();
        // Written before the snapshot, so this earlier output must come through the run unchanged.
        if (target == Target::existingFile)
            outputFile().replaceWithText ("an earlier render\n");

        const auto before = snapshotOf (folder.get());
        const auto result = runRender (resolvedArguments());

        EXPECT_EQ (result.status, invocation.expectedStatus);
        // rfind from position 0 can only match at the start, so stderr must begin with the tool's
        // prefix.
        EXPECT_EQ (result.err.rfind ("krel-render: ", 0), 0u) << result.err;
        EXPECT_NE (result.err.find (invocation.expectedMessage), std::string::npos) << result.err;
        // Exactly one newline: the message is a single, terminated line.
        EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1) << "one line: " << result.err;
        EXPECT_TRUE (result.out.empty()) << result.out;
        EXPECT_TRUE (snapshotOf (folder.get()) == before) << "files were added, removed or changed";
    }

    INSTANTIATE_TEST_SUITE_P (Table, RenderBadInput,
                              ::testing::Combine (::testing::ValuesIn (badInvocations),
                                                  ::testing::Values (Target::existingFile, Target::freshName)),
                              [] (const auto& testInfo)
                              {
                                  // Gives names such as "MissingInput_FreshOut", so each row and
                                  // target shows separately in the test list.
                                  return std::string (std::get<0> (testInfo.param).name)
                                         + (std::get<1> (testInfo.param) == Target::existingFile ? "_ExistingOut" : "_FreshOut");
                              });

    // A folder that does not exist cannot take the output; nothing appears anywhere.
    TEST (RenderBadInputFolders, OutputInAMissingFolderFailsAndCreatesNothing)
    {
        ScratchFolder folder;
        writeAudioFile (folder / "in.wav", makeQuietSignal (2, 480, 48000.0), 48000.0, 24);
        const auto before = snapshotOf (folder.get());

        // The output's parent folder was never created.
        const auto result = runRender ({ pathOf (folder / "in.wav"), pathOf (folder / "missing/out.wav") });

        EXPECT_EQ (result.status, 1);
        EXPECT_NE (result.err.find ("no such folder"), std::string::npos) << result.err;
        EXPECT_TRUE (snapshotOf (folder.get()) == before);
    }

    TEST (RenderBadInputFolders, NoArgumentsIsAUsageError)
    {
        // An empty argument list is a usage error with status 2, like the table's rows.
        const auto result = runRender ({});
        EXPECT_EQ (result.status, 2);
        EXPECT_NE (result.err.find ("missing IN and OUT"), std::string::npos) << result.err;
    }

    TEST (RenderBadInputFolders, HelpGoesToStdoutAndSucceeds)
    {
        // --help is the only successful call here: usage goes to stdout and nothing to stderr.
        const auto result = runRender ({ "--help" });
        EXPECT_EQ (result.status, 0);
        EXPECT_NE (result.out.find ("Usage: krel-render"), std::string::npos);
        EXPECT_TRUE (result.err.empty());
    }
}
} // namespace krel
