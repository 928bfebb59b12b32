// An interrupt (SIGINT, SIGTERM, SIGHUP) in the middle of a render, a batch or a loudness search
// removes every hidden temporary and every folder the run created for outputs it did not finish,
// leaves existing outputs byte for byte as they were, and ends with status 128 + the signal's
// number. What a SIGKILL leaves, the next run into the folder removes.
#include "render/AudioFixtures.h"
#include "render/RenderProcess.h"
#include "render/ToolRunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace krel
{
using namespace juce;

namespace
{
    enum class Mode { single, batch, batchIntoNewFolders, search };

    // Long and loud enough that a render at x256 lasts seconds after its temporary appears.
    constexpr double sampleRate = 48000.0;
    constexpr int inputSeconds = 40;

    StringArray namesUnder (const File& folder)
    {
        StringArray names;
        for (const auto& f : folder.findChildFiles (File::findFilesAndDirectories, true))
            names.add (f.getRelativePathFrom (folder));
        names.sort (false);
        return names;
    }

    int hiddenFilesIn (const File& folder)
    {
        int count = 0;
        for (const auto& f : folder.findChildFiles (File::findFiles, false))
            count += f.getFileName().startsWith (".") ? 1 : 0;
        return count;
    }

    // True once `condition` holds; false when the process ends first or after a minute.
    template <typename Condition>
    bool pollWhileRunning (RenderProcess& process, Condition&& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        while (std::chrono::steady_clock::now() < deadline && process.running())
        {
            if (condition())
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return false;
    }

    class RenderInterrupt : public ::testing::TestWithParam<std::tuple<int, Mode>>
    {
    protected:
        static void SetUpTestSuite()
        {
            inputs = std::make_unique<ScratchFolder>();
            const auto audio = makeOversSignal (2, inputSeconds * (int) sampleRate, sampleRate);
            writeAudioFile (*inputs / "a.wav", audio, sampleRate, 24);
            for (const auto* name : { "b.wav", "c.wav" })
                (*inputs / "a.wav").copyFileTo (*inputs / name);
        }

        static void TearDownTestSuite()   { inputs.reset(); }

        void SetUp() override
        {
            (scratch / "out").createDirectory();
            existingOutput().replaceWithText ("an earlier render\n");
        }

        File existingOutput() const   { return (scratch / "out").getChildFile ("a.wav"); }

        File outputFolder (Mode mode) const
        {
            return mode == Mode::batchIntoNewFolders ? (scratch / "out").getChildFile ("new/deeper") : scratch / "out";
        }

        std::vector<std::string> arguments (Mode mode) const
        {
            std::vector<std::string> args { "--quality", "x256", "--render-quality", "same", "--ceiling", "-1" };
            const auto input = [] (const char* name) { return pathOf (inputs->get().getChildFile (name)); };

            if (mode == Mode::batch || mode == Mode::batchIntoNewFolders)
                args.insert (args.end(), { "--out-dir", pathOf (outputFolder (mode)), "-j", "2",
                                           input ("a.wav"), input ("b.wav"), input ("c.wav") });
            else
            {
                if (mode == Mode::search)
                    args.insert (args.end(), { "--target-lufs", "-6" });
                args.insert (args.end(), { input ("a.wav"), pathOf (existingOutput()) });
            }
            return args;
        }

        static std::unique_ptr<ScratchFolder> inputs;
        ScratchFolder scratch;
    };

    std::unique_ptr<ScratchFolder> RenderInterrupt::inputs;

    TEST_P (RenderInterrupt, RemovesEveryTemporaryAndExitsWith128PlusTheSignal)
    {
        const auto& [signalNumber, mode] = GetParam();
        const auto outputsBefore = snapshotOf (scratch / "out");
        const auto inputsBefore = namesUnder (inputs->get());

        RenderProcess render (arguments (mode));
        ASSERT_TRUE (render.started());

        // One temporary per file in progress: both workers' in a batch.
        const int temporariesExpected = mode == Mode::single || mode == Mode::search ? 1 : 2;
        const bool midRender = pollWhileRunning (render, [&] { return hiddenFilesIn (outputFolder (mode)) >= temporariesExpected; });
        ASSERT_TRUE (midRender) << "ended or timed out before its temporaries appeared; stderr: " << render.wait().err;

        ASSERT_TRUE (render.sendSignal (signalNumber));
        const auto result = render.wait();

        EXPECT_EQ (result.status, 128 + signalNumber) << result.err;
        EXPECT_NE (result.err.find ("interrupted"), std::string::npos) << result.err;
        EXPECT_TRUE (snapshotOf (scratch / "out") == outputsBefore)
            << "the output folder holds: " << namesUnder (scratch / "out").joinIntoString (", ");
        EXPECT_EQ (namesUnder (inputs->get()), inputsBefore);
    }

    std::string nameOf (const std::tuple<int, Mode>& c)
    {
        const auto signalNumber = std::get<0> (c);
        const auto signalName = signalNumber == SIGINT ? "Sigint" : signalNumber == SIGTERM ? "Sigterm" : "Sighup";
        const char* modeNames[] { "Single", "Batch", "BatchIntoNewFolders", "Search" };
        return std::string (signalName) + "_" + modeNames[(int) std::get<1> (c)];
    }

    INSTANTIATE_TEST_SUITE_P (Table, RenderInterrupt,
                              ::testing::Combine (::testing::Values (SIGINT, SIGTERM, SIGHUP),
                                                  ::testing::Values (Mode::single, Mode::batch, Mode::batchIntoNewFolders,
                                                                     Mode::search)),
                              [] (const auto& testInfo) { return nameOf (testInfo.param); });

    //==============================================================================
    class RenderAfterAKill : public RenderInterrupt {};

    // A SIGKILL leaves its temporary; the next run into that folder removes it, and only it: not
    // a temporary of a live process, nor one written from another machine, nor a name it did not make.
    TEST_F (RenderAfterAKill, RemovesTheTemporariesOfProcessesThatAreGone)
    {
        const auto folder = scratch / "out";
        RenderProcess killed (arguments (Mode::single));
        ASSERT_TRUE (killed.started());
        ASSERT_TRUE (pollWhileRunning (killed, [&] { return hiddenFilesIn (folder) == 1; }))
            << "ended or timed out before its temporary appeared; stderr: " << killed.wait().err;
        ASSERT_TRUE (killed.sendSignal (SIGKILL));
        killed.wait();

        const auto left = folder.findChildFiles (File::findFiles, false, ".*");
        ASSERT_EQ (left.size(), 1);
        // .a_temp-<host>-<process>-<random>.wav
        const auto parts = StringArray::fromTokens (left[0].getFileNameWithoutExtension().fromLastOccurrenceOf ("_temp-", false, false), "-", "");
        ASSERT_EQ (parts.size(), 3) << left[0].getFileName();
        const auto host = parts[0];
        const auto otherHost = String::toHexString ((int) (host.getHexValue32() ^ 1)).paddedLeft ('0', 8);

        const StringArray kept {
            ".a_temp-" + host + "-" + String ((int) ::getpid()) + "-0badf00d.wav",   // this test is alive
            ".a_temp-" + otherHost + "-" + parts[1] + "-0badf00d.wav",             // another machine's
            ".a_temp1a2b3c4d.wav",                                                  // no process named
        };
        for (const auto& name : kept)
            folder.getChildFile (name).replaceWithText ("being written\n");

        const auto result = runRender ({ pathOf (inputs->get().getChildFile ("a.wav")), pathOf (folder.getChildFile ("b.wav")) });

        ASSERT_EQ (result.status, 0) << result.err;
        EXPECT_FALSE (left[0].exists()) << "the killed run's temporary is still there";
        for (const auto& name : kept)
            EXPECT_TRUE (folder.getChildFile (name).existsAsFile()) << name << " was removed";
    }
}
} // namespace krel
