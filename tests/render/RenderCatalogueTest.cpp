// A catalogue through krel-render: inputs from a list (a file or stdin) keep their folders under
// DIR; --shard K/N parts give together exactly the whole batch's outputs, albums kept whole; --log
// writes a line per file as it ends, and a run with the same log skips what is finished and redoes
// what changed, failed or is missing, so a killed batch resumed ends as an uninterrupted one; the
// logs of the parts give the summary of the whole (--summary-from).
#include "render/AudioFixtures.h"
#include "render/RenderProcess.h"
#include "render/ToolRunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <csignal>
#include <thread>

namespace krel
{
using namespace juce;

namespace
{
    // Every fixture is written at this rate, and lengths given in seconds are multiplied by it to
    // get sample counts.
    constexpr double sampleRate = 44100.0;
    // These names become the album folders under the catalogue root; std::size (albums) is the
    // number of distinct drives expected when each folder is an album.
    const char* const albums[] { "first", "second", "third" };
    // This is also the number of files a second run redoes when one track of an album changes,
    // because the whole album shares one drive.
    constexpr int tracksPerAlbum = 3;

    // Three album folders of three tracks, each track at its own level and length, so that albums
    // get different drives and files different reports.
    class Catalogue
    {
    public:
        // n numbers the tracks across all albums from 0 to 8. Track n lasts seconds + 0.1 n and is
        // attenuated by 3 (n % 4) dB. For example, with seconds = 1.0, track 5 lasts 1.5 s (66150
        // samples) at -3 dB. The albums hold the gains {0, -3, -6}, {-9, 0, -3} and {-6, -9, 0},
        // so each album has a different level.
        explicit Catalogue (double seconds)
        {
            // n advances in the inner loop header together with t, so it keeps counting across
            // albums instead of restarting at each folder.
            int n = 0;
            for (const auto* album : albums)
                for (int t = 1; t <= tracksPerAlbum; ++t, ++n)
                {
                    auto audio = makeOversSignal (2, (int) ((seconds + 0.1 * n) * sampleRate), sampleRate);
                    audio.applyGain (Decibels::decibelsToGain (-3.0f * (float) (n % 4)));
                    // Each track sits at root/album/trackT.wav. The album folder is created first
                    // because writing the file needs its parent folder to exist.
                    const auto file = (root / album).getChildFile ("track" + String (t) + ".wav");
                    file.getParentDirectory().createDirectory();
                    writeAudioFile (file, audio, sampleRate, 24);
                    // tracks is filled album by album, so tracks[1] is the second track of "first"
                    // and tracks[4] is the second track of "second"; the change cases rely on
                    // these indices.
                    tracks.add (file);
                }
            // The list is written after every track, so it names all nine files in the same order
            // as tracks.
            list = root / "list.txt";
            writeList (list, tracks);
        }

        // Writes one absolute path per line, each ending in a newline. replaceWithText overwrites
        // the file, which lets tests swap in a different list over the same path.
        static void writeList (const File& file, const Array<File>& entries)
        {
            String text;
            for (const auto& f : entries)
                text << f.getFullPathName() << "\n";
            file.replaceWithText (text);
        }

        ScratchFolder root;
        Array<File> tracks;
        File list;
    };

    // args is taken by value, so the caller's base vector stays untouched; the extra arguments are
    // appended in order after it.
    std::vector<std::string> withArguments (std::vector<std::string> args, std::initializer_list<std::string> more)
    {
        args.insert (args.end(), more);
        return args;
    }

    // The outputs under a folder by their path relative to it, the log and list left out.
    std::map<String, MemoryBlock> outputsUnder (const File& folder)
    {
        // Keys are paths relative to the folder, so outputs written under two different folders
        // compare equal when their layout and bytes match. The map's == compares keys and contents
        // in key order.
        std::map<String, MemoryBlock> outputs;
        // The search is recursive because outputs keep the input's folders. Only .wav and .png
        // files count, which leaves out the list and any .jsonl log placed in the same folder.
        for (const auto& f : folder.findChildFiles (File::findFiles, true))
            if (f.hasFileExtension ("wav;png"))
                f.loadFileAsData (outputs[f.getRelativePathFrom (folder)]);
        return outputs;
    }

    // Blank lines are removed, so a trailing newline does not add a line; the count is the number
    // of entries in a log.
    StringArray linesOf (const File& file)
    {
        StringArray lines;
        lines.addLines (file.loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    // The tool's stdout is expected to be one JSON document when it runs with --json.
    var jsonOf (const ToolResult& result)
    {
        return JSON::parse (String (result.out));
    }

    //==============================================================================
    struct ShardCase
    {
        // N in --shard K/N.
        int parts;
        // When set, the runs add --album-per-folder with a -12 LUFS target.
        bool album;
    };

    // Lets gtest print a parameter readably, for example "5 album".
    void PrintTo (const ShardCase& c, std::ostream* os)   { *os << c.parts << (c.album ? " album" : ""); }

    class RenderShards : public ::testing::TestWithParam<ShardCase>
    {
    protected:
        // The catalogue is built once for all five parameters, since the shard tests only read its
        // files and list.
        static void SetUpTestSuite()   { catalogue = std::make_unique<Catalogue> (1.0); }
        static void TearDownTestSuite()   { catalogue.reset(); }

        // These are the settings shared by the reference run and every shard, so that any
        // difference between their outputs comes from sharding alone.
        static std::vector<std::string> settings (bool album)
        {
            std::vector<std::string> args { "--json", "--ceiling", "-1", "--files-from", pathOf (catalogue->list) };
            if (album)
                args.insert (args.end(), { "--album-per-folder", "--target-lufs", "-12" });
            return args;
        }

        static std::unique_ptr<Catalogue> catalogue;
    };

    // The out-of-class definition of the static member that SetUpTestSuite fills.
    std::unique_ptr<Catalogue> RenderShards::catalogue;

    TEST_P (RenderShards, TogetherWriteWhatOneBatchWritesEachFileOnceAlbumsWhole)
    {
        const auto& c = GetParam();
        ScratchFolder whole, parts;

        // The reference batch runs without --shard or --log; its outputs and summary are what the
        // shards must reproduce together.
        const auto one = runRender (withArguments (settings (c.album), { "--out-dir", pathOf (whole.get()) }));
        ASSERT_EQ (one.status, 0) << one.err;
        const auto expected = outputsUnder (whole.get());
        // Exactly one output per track is required before anything is compared.
        ASSERT_EQ (expected.size(), (size_t) catalogue->tracks.size());
        if (c.album)
        {
            // An album per folder: one drive within each, and the albums' levels differ, so their drives do.
            std::map<String, std::set<double>> drivesByFolder;
            std::set<double> drives;
            const auto report = jsonOf (one);
            for (const auto& file : *report["files"].getArray())
            {
                // The key is the name of the input's parent folder, which is its album.
                drivesByFolder[File (file["input"].toString()).getParentDirectory().getFileName()].insert ((double) file["drive_db"]);
                drives.insert ((double) file["drive_db"]);
            }
            for (const auto& [folder, folderDrives] : drivesByFolder)
                EXPECT_EQ (folderDrives.size(), 1u) << folder;
            // Three distinct drives overall, one per album, because the album gains differ.
            EXPECT_EQ (drives.size(), std::size (albums));
        }

        std::map<String, int> shardOfInput;
        std::vector<std::string> logs;
        // K runs from 1 to N, the 1-based form that --shard accepts; 0/3 is refused below.
        for (int k = 1; k <= c.parts; ++k)
        {
            const auto shard = String (k) + "/" + String (c.parts);
            // Each shard's log sits beside the parts folder, named after it with -log-K.jsonl.
            // Because the log lies outside that folder, it is deleted by hand once the summary has
            // been read.
            logs.push_back (pathOf (parts.get().getSiblingFile (parts.get().getFileName() + "-log-" + String (k) + ".jsonl")));
            // All shards write into the same parts folder, so afterwards it must hold exactly what
            // the single batch wrote.
            const auto result = runRender (withArguments (settings (c.album), { "--out-dir", pathOf (parts.get()),
                                                                                "--shard", shard.toStdString(),
                                                                                "--log", logs.back() }));
            ASSERT_EQ (result.status, 0) << shard << ": " << result.err;
            const auto report = jsonOf (result);
            // A sharded run reports the full list's size, 9, as listed_files; the unsharded 1/1
            // run is expected to report 0.
            EXPECT_EQ ((int) report["summary"]["listed_files"], c.parts > 1 ? catalogue->tracks.size() : 0) << shard;
            for (const auto& file : *report["files"].getArray())
            {
                const auto input = file["input"].toString();
                // An input reported by two shards would have been rendered twice, which this
                // counts as a failure.
                EXPECT_EQ (shardOfInput.count (input), 0u) << input << " is in two shards";
                shardOfInput[input] = k;
            }
        }

        EXPECT_EQ (shardOfInput.size(), (size_t) catalogue->tracks.size());
        // The union of the shards' outputs must match the single batch byte for byte.
        EXPECT_TRUE (outputsUnder (parts.get()) == expected) << "the shards' outputs differ from one batch's";

        // The shards' logs sum up as the one batch did.
        auto summaryArgs = logs;
        // The arguments become --json --summary-from LOG1 ... LOGN.
        summaryArgs.insert (summaryArgs.begin(), { "--json", "--summary-from" });
        const auto merged = runRender (summaryArgs);
        // The logs are deleted before the assertion, so a failing ASSERT, which returns early,
        // still removes them.
        for (const auto& log : logs)
            File (log).deleteFile();
        ASSERT_EQ (merged.status, 0) << merged.err;
        // The summaries are compared as pretty-printed JSON strings, so every figure must match,
        // not just the count of files.
        EXPECT_EQ (JSON::toString (jsonOf (merged)["summary"], true), JSON::toString (jsonOf (one)["summary"], true));
        if (c.album)
        {
            // In album mode, each track must share a shard with track1 of its own folder; this
            // shows that no album was split between shards.
            for (const auto& track : catalogue->tracks)
                EXPECT_EQ (shardOfInput[track.getFullPathName()],
                           shardOfInput[track.getSiblingFile ("track1.wav").getFullPathName()])
                    << track.getFullPathName() << " is not in its album's shard";
        }
    }

    // The test names come out as Parts1, Parts2, Parts5, Parts2Album and Parts5Album.
    INSTANTIATE_TEST_SUITE_P (Table, RenderShards,
                              ::testing::Values (ShardCase { 1, false }, ShardCase { 2, false }, ShardCase { 5, false },
                                                 ShardCase { 2, true }, ShardCase { 5, true }),
                              [] (const auto& testInfo) { return "Parts" + std::to_string (testInfo.param.parts)
                                                             + (testInfo.param.album ? "Album" : ""); });

    //==============================================================================
    class RenderLog : public ::testing::Test
    {
    protected:
        // -j 1 renders one file at a time, so at most one file is unfinished when the process is
        // killed. The output folder and log paths stay the same across runs because the log
        // records them.
        std::vector<std::string> batch (const Catalogue& catalogue, const File& out, const File& log,
                                        std::initializer_list<std::string> more = {}) const
        {
            return withArguments ({ "--json", "-j", "1", "--files-from", pathOf (catalogue.list), "--out-dir", pathOf (out),
                                    "--log", pathOf (log) }, more);
        }

        // This counts only the files this run rendered; files skipped because of the log are
        // counted under summary.skipped.
        static int renderedIn (const ToolResult& result)
        {
            return jsonOf (result)["files"].getArray()->size();
        }
    };

    // Killed at a file's end plus a little (so one file is in flight), then run again: the outputs
    // and the log are those of an uninterrupted run, and only the unfinished files were rendered.
    TEST_F (RenderLog, AKilledBatchResumedEndsAsAnUninterruptedOne)
    {
        // At 3 s per track, the batch runs long enough for the polling below to catch it part way
        // through.
        Catalogue catalogue (3.0);
        ScratchFolder folder;
        const auto out = folder / "out";
        const auto log = folder / "log.jsonl";

        // The same paths both times: the log names them.
        const auto whole = runRender (batch (catalogue, out, log));
        ASSERT_EQ (whole.status, 0) << whole.err;
        const auto uninterruptedOutputs = outputsUnder (out);
        const auto uninterruptedLog = linesOf (log);
        // Both the outputs and the log are removed, so the killed run starts from nothing, just as
        // the uninterrupted run did.
        ASSERT_TRUE (out.deleteRecursively() && log.deleteFile());

        {
            RenderProcess killed (batch (catalogue, out, log));
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
            // The loop polls every 2 ms until three files are logged, the process exits, or 60 s
            // have passed.
            while (killed.running() && linesOf (log).size() < 3 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            ASSERT_TRUE (killed.running()) << "it ended before it could be killed";
            // SIGKILL cannot be caught, so the renderer gets no chance to tidy its log or outputs;
            // the resume must cope with whatever was left.
            ASSERT_TRUE (killed.sendSignal (SIGKILL));
            killed.wait();
        }
        // Each log line marks one finished file, so this is the number the next run should skip.
        const int finishedBeforeTheKill = linesOf (log).size();
        ASSERT_GE (finishedBeforeTheKill, 3);
        // At least one file must still be unfinished, otherwise the resume would prove nothing.
        ASSERT_LT (finishedBeforeTheKill, catalogue.tracks.size());

        const auto again = runRender (batch (catalogue, out, log));

        ASSERT_EQ (again.status, 0) << again.err;
        // Only the files missing from the log are rendered, for example 9 - 3 = 6.
        EXPECT_EQ (renderedIn (again), catalogue.tracks.size() - finishedBeforeTheKill);
        EXPECT_EQ ((int) jsonOf (again)["summary"]["skipped"], finishedBeforeTheKill);
        EXPECT_TRUE (outputsUnder (out) == uninterruptedOutputs);
        // The log must match the uninterrupted run line for line, in both content and order.
        EXPECT_EQ (linesOf (log), uninterruptedLog);
        // skipped is removed before comparing, because the resumed run skipped files while the
        // uninterrupted run skipped none.
        auto summaryOf = [] (const ToolResult& r)
        {
            auto summary = jsonOf (r)["summary"];
            summary.getDynamicObject()->removeProperty ("skipped");
            return JSON::toString (summary, true);
        };
        EXPECT_EQ (summaryOf (again), summaryOf (whole)) << "the resumed run sums up the files finished before it too";
    }

    struct ChangeCase
    {
        const char* name;
        bool album;
        // This runs between the two runs and alters inputs or outputs.
        std::function<void (const Catalogue&, const File& out)> change;
        // These are appended after the shared arguments for the second run only.
        std::vector<std::string> secondRunArguments;
        // The number of files the second run is expected to render.
        int redone;
    };

    void PrintTo (const ChangeCase& c, std::ostream* os)   { *os << c.name; }

    // Maps an input to its output by appending the input's absolute path, with the leading '/'
    // removed, to the output folder. For example, /tmp/a/first/track2.wav becomes
    // out/tmp/a/first/track2.wav.
    File outputOf (const File& out, const File& track)
    {
        return out.getChildFile (track.getFullPathName().trimCharactersAtStart ("/"));
    }

    const auto nothing = [] (const Catalogue&, const File&) {};
    // The modification time is set an hour ahead, so the input is clearly newer than its logged
    // state whatever the clock's resolution.
    const auto touchSecondTrack = [] (const Catalogue& c, const File&)
    {
        c.tracks[1].setLastModificationTime (Time::getCurrentTime() + RelativeTime::hours (1));
    };

    // Inherits batch and renderedIn from RenderLog and adds a ChangeCase parameter.
    class RenderResume : public RenderLog, public ::testing::WithParamInterface<ChangeCase> {};

    // What a second run with the same log renders again after a change between the runs.
    TEST_P (RenderResume, RedoesWhatChangedAndOnlyThat)
    {
        const auto& c = GetParam();
        Catalogue catalogue (0.5);
        ScratchFolder out;
        const auto log = out / "log.jsonl";
        // The same album settings the shard tests use.
        const std::initializer_list<std::string> album { "--album-per-folder", "--target-lufs", "-12" };

        const auto first = runRender (batch (catalogue, out.get(), log, c.album ? album : std::initializer_list<std::string> {}));
        ASSERT_EQ (first.status, 0) << first.err;
        c.change (catalogue, out.get());

        auto args = batch (catalogue, out.get(), log, c.album ? album : std::initializer_list<std::string> {});
        // Appended arguments come after the shared ones; for example, --ceiling -2 replaces the
        // -1-free default and changes the settings, so all nine files are redone.
        args.insert (args.end(), c.secondRunArguments.begin(), c.secondRunArguments.end());
        const auto second = runRender (args);

        ASSERT_EQ (second.status, 0) << second.err;
        EXPECT_EQ (renderedIn (second), c.redone);
        // Every file that is not redone must be skipped, for example 9 - 1 = 8.
        EXPECT_EQ ((int) jsonOf (second)["summary"]["skipped"], catalogue.tracks.size() - c.redone);
        // Redone files replace their log lines rather than adding new ones.
        EXPECT_EQ (linesOf (log).size(), catalogue.tracks.size()) << "the log keeps one line per output";
    }

    // One change to a settings or stream argument redoes all nine files. One touched, removed or
    // replaced output or input redoes only that file. A touched track in album mode redoes its
    // whole album of three.
    const ChangeCase changeCases[] {
        { "Nothing",            false, nothing, {}, 0 },
        { "ASetting",           false, nothing, { "--ceiling", "-2" }, 9 },
        { "TheAudioStream",     false, nothing, { "--audio-stream", "1" }, 9 },
        { "AnInputTouched",     false, touchSecondTrack, {}, 1 },
        { "AnOutputRemoved",    false, [] (const Catalogue& c, const File& out) { outputOf (out, c.tracks[4]).deleteFile(); }, {}, 1 },
        { "AnOutputReplaced",   false, [] (const Catalogue& c, const File& out) { outputOf (out, c.tracks[4]).replaceWithText ("x"); }, {}, 1 },
        { "AlbumTrackTouched",  true,  touchSecondTrack, {}, tracksPerAlbum },
        { "AlbumNothing",       true,  nothing, {}, 0 },
    };

    INSTANTIATE_TEST_SUITE_P (Table, RenderResume, ::testing::ValuesIn (changeCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    // A file that failed is logged with its error and rendered again by the next run.
    TEST_F (RenderLog, LogsAFailureAndRedoesIt)
    {
        Catalogue catalogue (0.5);
        ScratchFolder out;
        const auto log = out / "log.jsonl";
        const auto broken = catalogue.root / "broken.wav";
        broken.replaceWithText ("not audio");
        // The list is replaced with two entries: a real track and a file that is not audio.
        Catalogue::writeList (catalogue.list, { catalogue.tracks[0], broken });

        const auto first = runRender (batch (catalogue, out.get(), log));
        // Exit status 1 means a file failed during the batch, unlike the status 2 that usage
        // errors return.
        EXPECT_EQ (first.status, 1);
        const auto lines = linesOf (log);
        ASSERT_EQ (lines.size(), 2);
        // The failed entry is found by its content, since the test does not assume which line
        // comes first.
        const auto failed = JSON::parse (lines[lines[0].contains ("broken") ? 0 : 1]);
        EXPECT_EQ (failed["status"].toString(), "failed");
        EXPECT_TRUE (failed["error"].toString().isNotEmpty());

        // The broken file is rewritten as 0.5 s of real audio (22050 samples), so the next run can
        // render it.
        writeAudioFile (broken, makeOversSignal (2, 22050, sampleRate), sampleRate, 24);
        const auto second = runRender (batch (catalogue, out.get(), log));
        ASSERT_EQ (second.status, 0) << second.err;
        // The track finished in the first run is skipped, so only the formerly failed file is
        // rendered.
        EXPECT_EQ (renderedIn (second), 1);
        EXPECT_EQ (linesOf (log).size(), 2);
        // The test expects the second line to become a "done" entry and the count to stay at 2, so
        // the failure line is replaced, not added to.
        EXPECT_TRUE (linesOf (log)[1].contains ("\"status\": \"done\""));
    }

    //==============================================================================
    // The joint figures come from the files' gating blocks kept to 0.01 LU: for one file they are
    // that file's own, as libebur128 measures it, within the binning.
    TEST (RenderJointLoudness, OfOneFileIsItsOwnWithinTheBinning)
    {
        ScratchFolder folder;
        // 14 s in steps of 3 dB, so that the range is not zero.
        AudioBuffer<float> audio (2, 14 * (int) sampleRate);
        const auto step = makeOversSignal (2, 2 * (int) sampleRate, sampleRate);
        for (int s = 0; s < 7; ++s)
            for (int ch = 0; ch < 2; ++ch)
            {
                audio.copyFrom (ch, s * step.getNumSamples(), step, ch, 0, step.getNumSamples());
                // The step gains run 0, -3, -6, -9, 0, -3, -6 dB, as s % 4 cycles.
                audio.applyGain (ch, s * step.getNumSamples(), step.getNumSamples(), Decibels::decibelsToGain (-3.0f * (float) (s % 4)));
            }
        writeAudioFile (folder / "in.wav", audio, sampleRate, 24);

        // A single input is passed directly rather than through a list.
        const auto result = runRender ({ "--json", "--ceiling", "-1", "--out-dir", pathOf (folder / "out"), pathOf (folder / "in.wav") });

        ASSERT_EQ (result.status, 0) << result.err;
        const auto report = jsonOf (result);
        const auto& file = report["files"][0];
        // Tolerances of 0.006 LU for integrated loudness and 0.011 LU for range allow for the 0.01
        // LU binning of the gating blocks.
        EXPECT_NEAR ((double) report["summary"]["integrated_lufs"], (double) file["output_integrated_lufs"], 0.006);
        // Makes sure the range compared below is not trivially zero.
        EXPECT_GT ((double) file["output_loudness_range_lu"], 1.0);
        EXPECT_NEAR ((double) report["summary"]["loudness_range_lu"], (double) file["output_loudness_range_lu"], 0.011);
    }

    //==============================================================================
    // A list on stdin is the same list; blank lines and CRLF line ends are not paths.
    TEST (RenderFileList, ReadsTheListFromStdinLikeAFile)
    {
        Catalogue catalogue (0.3);
        ScratchFolder fromFile, fromStdin;
        String text;
        for (const auto& f : catalogue.tracks)
            text << f.getFullPathName() << "\r\n\n";
        catalogue.list.replaceWithText (text);

        const auto a = runRender ({ "--files-from", pathOf (catalogue.list), "--out-dir", pathOf (fromFile.get()) });
        // "-" reads the list from stdin, and the last argument feeds the list file into that
        // stdin.
        RenderProcess b ({ "--files-from", "-", "--out-dir", pathOf (fromStdin.get()) }, Display::inherited, 0, {},
                         pathOf (catalogue.list));
        const auto bResult = b.wait();

        ASSERT_EQ (a.status, 0) << a.err;
        ASSERT_EQ (bResult.status, 0) << bResult.err;
        const auto outputs = outputsUnder (fromFile.get());
        EXPECT_EQ (outputs.size(), (size_t) catalogue.tracks.size());
        EXPECT_TRUE (outputs == outputsUnder (fromStdin.get()));
        // tracks[4] is the second album's track2; its output sits under the full folder path of
        // the input.
        EXPECT_TRUE (outputOf (fromFile.get(), catalogue.tracks[4]).existsAsFile()) << "the list's folders are kept";
    }

    // On a terminal a batch shows the files done, failed and left beneath its per-file lines
    // (run under script(1), which gives it one).
    TEST (RenderProgress, ABatchOnATerminalCountsFilesDoneFailedAndLeft)
    {
        Catalogue catalogue (0.3);
        const auto broken = catalogue.root / "broken.wav";
        broken.replaceWithText ("not audio");
        auto listed = catalogue.tracks;
        // The broken file is listed first, so it has failed before anything is done, giving "0
        // done, 1 failed, 9 left".
        listed.insert (0, broken);
        Catalogue::writeList (catalogue.list, listed);

        // stdout is discarded, so only what the tool writes elsewhere to the terminal reaches
        // script's captured output.
        const auto command = String (KREL_RENDER_PATH) + " -j 1 --files-from " + catalogue.list.getFullPathName()
                             + " --out-dir " + (catalogue.root / "out").getFullPathName() + " > /dev/null";
        ChildProcess terminal;
        // script -q runs quietly, -e returns the command's status, -c gives the command, and
        // /dev/null discards the typescript file, so script provides a terminal without leaving a
        // file behind.
        ASSERT_TRUE (terminal.start (StringArray { "script", "-qec", command, "/dev/null" }));
        // Progress lines are redrawn with carriage returns; turning them into newlines makes each
        // redraw searchable.
        const auto seen = terminal.readAllProcessOutput().replace ("\r", "\n");

        // Ten files: the nine tracks plus the broken one.
        const auto total = catalogue.tracks.size() + 1;
        EXPECT_TRUE (seen.contains ("[" + String (total) + "/" + String (total) + "]")) << seen;
        EXPECT_TRUE (seen.contains ("0 done, 1 failed, " + String (total - 1) + " left")) << seen;
        // The final count, 9 done, 1 failed, 0 left at 100%.
        EXPECT_TRUE (seen.contains (String (total - 1) + " done, 1 failed, 0 left, 100%")) << seen;
    }

    struct RefusalCase
    {
        const char* name;
        std::vector<std::string> arguments;   // LIST and OUT stand for a list and a folder
        const char* words;
    };

    void PrintTo (const RefusalCase& c, std::ostream* os)   { *os << c.name; }

    class RenderCatalogueRefusal : public ::testing::TestWithParam<RefusalCase> {};

    TEST_P (RenderCatalogueRefusal, IsAUsageErrorThatWritesNothing)
    {
        const auto& c = GetParam();
        ScratchFolder folder;
        const auto input = folder / "in.wav";
        writeAudioFile (input, makeOversSignal (2, 4410, sampleRate), sampleRate, 24);
        (folder / "list.txt").replaceWithText (c.name == std::string ("EmptyList") ? "\n\n" : input.getFullPathName() + "\n");
        std::vector<std::string> args;
        for (const auto& a : c.arguments)
            args.push_back (a == "LIST" ? pathOf (folder / "list.txt") : a == "OUT" ? pathOf (folder / "out") : a);

        const auto result = runRender (args);

        // Status 2 is a usage error. The out folder must not exist, which shows the tool refused
        // before writing anything.
        EXPECT_EQ (result.status, 2) << result.err;
        EXPECT_NE (result.err.find (c.words), std::string::npos) << result.err;
        EXPECT_FALSE ((folder / "out").exists());
    }

    // K must be between 1 and N, and both must be numbers. --log requires --out-dir.
    // --summary-from takes only --json and at least one log.
    const RefusalCase refusalCases[] {
        { "ShardZero",        { "--shard", "0/3", "--files-from", "LIST", "--out-dir", "OUT" }, "--shard takes K/N" },
        { "ShardPastItsCount",{ "--shard", "4/3", "--files-from", "LIST", "--out-dir", "OUT" }, "--shard takes K/N" },
        { "ShardNoCount",     { "--shard", "2", "--files-from", "LIST", "--out-dir", "OUT" }, "--shard takes K/N" },
        { "ShardNotNumbers",  { "--shard", "a/b", "--files-from", "LIST", "--out-dir", "OUT" }, "--shard takes K/N" },
        { "ListMissing",      { "--files-from", "/nonexistent/list.txt", "--out-dir", "OUT" }, "cannot read the list of files" },
        { "EmptyList",        { "--files-from", "LIST", "--out-dir", "OUT" }, "names no file" },
        { "LogWithoutOutDir", { "--log", "OUT", "LIST", "x.wav" }, "need --out-dir" },
        { "SummaryWithRenderOptions", { "--summary-from", "--ceiling", "-1", "LIST" }, "takes --json only, not --ceiling" },
        { "SummaryWithoutLogs", { "--json", "--summary-from" }, "missing LOG" },
    };

    // Test names are the cases' own names.
    INSTANTIATE_TEST_SUITE_P (Table, RenderCatalogueRefusal, ::testing::ValuesIn (refusalCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });
}
} // namespace krel
