// Several files per call: folders and files into --out-dir, in parallel, one JSON document with a
// report per file (or its error) and the album's figures; --album gives every file one drive.
#include "render/AudioFixtures.h"
#include "render/ToolRunner.h"
#include "support/Ebur128Loudness.h"

#include <gtest/gtest.h>

#include <set>

namespace krel
{
using namespace juce;

namespace
{
    // songs/a.wav, songs/b.flac, songs/sub/c.wav (mono), songs/broken.wav (not audio), songs/notes.txt,
    // other/a.wav, whose name clashes with songs/a.wav, and an empty folder.
    class SongFolders
    {
    public:
        // The gains of −4, −1, −8 and −2 dB, on different material, give the songs different
        // loudness.
        SongFolders()
        {
            (scratch / "songs/sub").createDirectory();
            (scratch / "other").createDirectory();
            (scratch / "empty").createDirectory();
            writeAudioFile (scratch / "songs/a.wav", materialAt (1, 48000.0, -4.0), 48000.0, 24);
            writeAudioFile (scratch / "songs/b.flac", materialAt (2, 48000.0, -1.0), 48000.0, 24);
            // The mono file: the stereo material is copied, then cut to its first channel with
            // that channel's content kept.
            AudioBuffer<float> mono (1, 0);
            mono.makeCopyOf (materialAt (3, 48000.0, -8.0));
            mono.setSize (1, mono.getNumSamples(), true);
            // Written at 16 bits, while the other files are 24.
            writeAudioFile (scratch / "songs/sub/c.wav", mono, 48000.0, 16);
            writeAudioFile (scratch / "other/a.wav", materialAt (0, 48000.0, -2.0), 48000.0, 24);
            (scratch / "songs/broken.wav").replaceWithText ("not audio\n");
            (scratch / "songs/notes.txt").replaceWithText ("liner notes\n");
        }

        // SONGS, OTHER, OUT and names under them (SONGS/a.wav) stand for paths in the scratch folder.
        std::vector<std::string> resolved (const std::vector<std::string>& arguments) const
        {
            std::vector<std::string> args;
            for (const auto& a : arguments)
            {
                // The path may follow an option's '='.
                const auto option = String (a).containsChar ('=') ? String (a).upToFirstOccurrenceOf ("=", true, false) : String();
                auto s = String (a).substring (option.length());
                // Only a leading word is replaced; for example, "SONGS/sub/c.wav" becomes the full
                // path of songs/sub/c.wav in the scratch folder. Tokens such as "-j" or "2" pass
                // unchanged.
                for (const auto& [word, folder] : { std::pair<const char*, const char*> { "SONGS", "songs" },
                                                    { "OTHER", "other" }, { "OUT", "out" },
                                                    { "EMPTY", "empty" } })
                    if (s.startsWith (word))
                        s = (scratch / folder).getFullPathName() + s.substring ((int) strlen (word));
                args.push_back ((option + s).toStdString());
            }
            return args;
        }

        // A path under the out folder. out("") is the out folder itself, from which report paths
        // are made relative.
        File out (const char* relative) const   { return (scratch / "out").getChildFile (relative); }

        ScratchFolder scratch;
    };

    struct BatchCase
    {
        const char* name;
        std::vector<std::string> arguments;
        // Relative paths with '/' separators, folders included, matching how the test normalises
        // them.
        std::set<std::string> expectedFiles;   // everything under OUT afterwards
        // The report's outputs relative to OUT, in the order the report must list them. A failed
        // file still has an output path.
        std::vector<std::string> reportOrder;  // the outputs in the report, under OUT, failed ones too
        // In the rows, 1 whenever any file failed and 0 otherwise.
        int expectedStatus;
        int expectedErrors;
    };

    // Makes gtest print a case by its name rather than by its bytes.
    void PrintTo (const BatchCase& c, std::ostream* os)   { *os << c.name; }

    const BatchCase batchCases[] {
        { "FolderTakesItsAudioFilesOnly",  { "--out-dir", "OUT", "SONGS" },
          { "a.wav", "b.flac" }, { "a.wav", "b.flac", "broken.wav" }, 1, 1 },
        { "RecursiveMirrorsSubfolders",    { "--out-dir", "OUT", "--recursive", "-j", "2", "--format", "aiff", "SONGS" },
          { "a.aiff", "b.aiff", "sub", "sub/c.aiff" }, { "a.aiff", "b.aiff", "broken.aiff", "sub/c.aiff" }, 1, 1 },
        { "FilesGoByTheirOwnName",         { "--out-dir=OUT", "-j1", "SONGS/sub/c.wav", "SONGS/a.wav", "--format=flac" },
          { "a.flac", "c.flac" }, { "c.flac", "a.flac" }, 0, 0 },
        { "PlotsBesideTheOutputs",         { "--out-dir", "OUT", "--plot", "SONGS/a.wav", "SONGS/b.flac" },
          { "a.wav", "a.png", "b.flac", "b.png" }, { "a.wav", "b.flac" }, 0, 0 },
        { "MissingFileFailsAloneOthersCarryOn", { "--out-dir", "OUT", "SONGS/missing.wav", "SONGS/b.flac" },
          { "b.flac" }, { "missing.wav", "b.flac" }, 1, 1 },
    };

    class RenderBatch : public ::testing::TestWithParam<BatchCase> {};

    TEST_P (RenderBatch, WritesEachOutputAndReportsEveryFileInOrder)
    {
        const auto& c = GetParam();
        SongFolders folders;
        // Only songs/ is compared, because out/ is expected to change.
        const auto inputsBefore = snapshotOf (folders.scratch / "songs");

        auto args = folders.resolved (c.arguments);
        // Appended last, so every case also produces the JSON report.
        args.push_back ("--json");
        const auto result = runRender (args);

        // A wrong status stops the test here, before the report is parsed.
        ASSERT_EQ (result.status, c.expectedStatus) << result.err;
        EXPECT_TRUE (snapshotOf (folders.scratch / "songs") == inputsBefore) << "an input was changed";

        std::set<std::string> written;
        for (const auto& [name, bytes] : snapshotOf (folders.scratch / "out"))
            written.insert (name.replace ("\\", "/").toStdString());
        EXPECT_EQ (written, c.expectedFiles);

        const auto document = parseJson (result.out);
        ASSERT_TRUE (document["files"].isArray()) << result.out;
        const auto& files = *document["files"].getArray();
        int errors = 0;
        std::vector<const AudioBuffer<float>*> outputs;
        std::vector<AudioFileContents> contents;
        // outputs holds pointers into contents, taken only after the loop has filled contents.
        contents.reserve ((size_t) files.size());
        double highestPeak = -1000.0;

        for (const auto& f : files)
        {
            // A failed file has an error entry and must not have left its output behind.
            if (f.hasProperty ("error"))
            {
                ++errors;
                EXPECT_FALSE (File (f["output"].toString()).exists()) << f["output"].toString();
                continue;
            }
            contents.push_back (readAudioFile (File (f["output"].toString())));
            ASSERT_TRUE (contents.back().valid) << f["output"].toString();
            EXPECT_EQ ((int) f["sample_rate"], 48000);
            // Tracks the highest per-file true peak, which the summary must repeat exactly.
            highestPeak = std::max (highestPeak, (double) f["output_true_peak_dbtp"]);
        }
        EXPECT_EQ (errors, c.expectedErrors);
        EXPECT_EQ ((int) document["summary"]["failed"], c.expectedErrors);

        // Files in the order given, a folder's in name order.
        std::vector<std::string> order;
        for (const auto& f : files)
            order.push_back (File (f["output"].toString()).getRelativePathFrom (folders.out ("")).replace ("\\", "/").toStdString());
        EXPECT_EQ (order, c.reportOrder);

        for (const auto& output : contents)
            outputs.push_back (&output.audio);
        // The batch's loudness is measured again from the files read back, all at 48 kHz, to check
        // the summary within 0.01 LU.
        const auto joint = jointIntegratedLufs (outputs, 48000.0);
        ASSERT_TRUE (joint.has_value());
        EXPECT_NEAR ((double) document["summary"]["integrated_lufs"], *joint, 0.01);
        // Exact equality: the summary's peak must be the largest file peak, not a new measurement.
        EXPECT_EQ ((double) document["summary"]["true_peak_dbtp"], highestPeak);
        // Only the loudness range's type is checked, not its value.
        EXPECT_TRUE (document["summary"]["loudness_range_lu"].isDouble());
    }

    INSTANTIATE_TEST_SUITE_P (Table, RenderBatch, ::testing::ValuesIn (batchCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    //==============================================================================
    std::map<String, MemoryBlock> renderAll (const SongFolders& folders, const char* jobs, const char* outName)
    {
        // Three inputs rendered to 16-bit FLAC at −12 LUFS into out/<outName>, with the given
        // number of jobs.
        const auto result = runRender (folders.resolved ({ "--out-dir", std::string ("OUT/") + outName, "-j", jobs,
                                                           "--bits", "16", "--target-lufs", "-12", "SONGS/a.wav",
                                                           "SONGS/b.flac", "SONGS/sub/c.wav", "--format", "flac" }));
        EXPECT_EQ (result.status, 0) << result.err;
        return snapshotOf (folders.out (outName));
    }

    // Dither is seeded per file and each file has its own plug-in: scheduling changes nothing.
    TEST (RenderBatchParallel, ManyAtATimeWritesTheSameBytesAsOneAtATime)
    {
        SongFolders folders;
        const auto serial = renderAll (folders, "1", "serial");
        const auto parallel = renderAll (folders, "3", "parallel");
        // Three outputs, which must match the parallel run's name by name and byte by byte.
        EXPECT_EQ (serial.size(), 3u);
        EXPECT_TRUE (serial == parallel);
    }

    //==============================================================================
    var renderSongs (const SongFolders& folders, std::vector<std::string> options)
    {
        // Appended after the caller's options. SONGS/sub contributes c.wav, so three songs are
        // rendered.
        for (const auto& a : { "--json", "--out-dir", "OUT", "--ceiling", "-1", "SONGS/a.wav", "SONGS/b.flac", "SONGS/sub" })
            options.push_back (a);
        const auto result = runRender (folders.resolved (options));
        EXPECT_EQ (result.status, 0) << result.err;
        return parseJson (result.out);
    }

    // One drive for all: the album reaches the target taken together, and the songs keep the
    // differences between them that clipping leaves (each song alone would be pulled to the target).
    TEST (RenderAlbum, OneDriveForAllReachesTheTargetTogether)
    {
        SongFolders folders;
        const auto album = renderSongs (folders, { "--target-lufs", "-11", "--album" });
        ASSERT_TRUE (album["files"].isArray()) << JSON::toString (album);
        const auto& files = *album["files"].getArray();
        ASSERT_EQ (files.size(), 3);

        // Every file's drive must equal the album's exactly: one gain for all the songs.
        const double drive = album["summary"]["album_drive_db"];
        std::vector<AudioFileContents> outputs;
        for (const auto& f : files)
        {
            EXPECT_EQ ((double) f["drive_db"], drive);
            // Read into memory now, because the separate render later writes to the same names
            // under OUT.
            outputs.push_back (readAudioFile (File (f["output"].toString())));
        }
        // The joint loudness of the three outputs must reach −11 within 0.1 LU.
        const auto joint = jointIntegratedLufs ({ &outputs[0].audio, &outputs[1].audio, &outputs[2].audio }, 48000.0);
        ASSERT_TRUE (joint.has_value());
        EXPECT_NEAR (*joint, -11.0, 0.1);
        EXPECT_NEAR ((double) album["summary"]["integrated_lufs"], *joint, 0.01);

        // The songs' spread is kept, apart from what the clipper takes off the loudest.
        const auto spread = [] (const Array<var>& list, const char* key)
        {
            // Starting bounds lie outside any loudness, so the first file sets both; the result is
            // highest minus lowest.
            double lo = 1000.0, hi = -1000.0;
            for (const auto& f : list)
            {
                lo = std::min (lo, (double) f[Identifier (key)]);
                hi = std::max (hi, (double) f[Identifier (key)]);
            }
            return hi - lo;
        };
        // The different gains and material make the inputs spread by more than 2 LU.
        EXPECT_GT (spread (files, "input_integrated_lufs"), 2.0) << "the songs differ to begin with";
        // Clipping the loudest song may change the spread, but by no more than 1.5 LU.
        EXPECT_NEAR (spread (files, "output_integrated_lufs"), spread (files, "input_integrated_lufs"), 1.5);

        // Without --album each song is pulled to the target on its own.
        const auto separate = renderSongs (folders, { "--target-lufs", "-11" });
        ASSERT_TRUE (separate["files"].isArray());
        for (const auto& f : *separate["files"].getArray())
            EXPECT_NEAR ((double) f["output_integrated_lufs"], -11.0, 0.1) << f["input"].toString();
        // Without --album, album_drive_db is absent from the summary.
        EXPECT_TRUE (separate["summary"]["album_drive_db"].isVoid());
    }

    TEST (RenderBatchText, PrintsEachReportThenAllFilesTogether)
    {
        SongFolders folders;
        // No --json, so the report is plain text. broken.wav still fails the run with status 1 and
        // is named on stderr.
        const auto result = runRender (folders.resolved ({ "--out-dir", "OUT", "SONGS" }));
        EXPECT_EQ (result.status, 1);
        EXPECT_NE (result.out.find ("a.wav"), std::string::npos) << result.out;
        EXPECT_NE (result.out.find ("failed:"), std::string::npos) << result.out;
        EXPECT_NE (result.out.find ("all files integrated:"), std::string::npos) << result.out;
        EXPECT_NE (result.err.find ("broken.wav"), std::string::npos) << result.err;
    }

    //==============================================================================
    struct BadBatchCase
    {
        const char* name;
        std::vector<std::string> arguments;
        // A fragment that stderr must contain.
        const char* expectedMessage;
    };

    void PrintTo (const BadBatchCase& c, std::ostream* os)   { *os << c.name; }

    // Every row must fail with status 2 before any file is written. In TargetWithNoNumber the
    // input path is taken as the target's value. In FormatWouldOverwrite, b.flac's output would be
    // songs/b.flac itself. In TwoInputsOneOutput, songs/a.wav and other/a.wav would both become
    // out/a.wav.
    const BadBatchCase badBatchCases[] {
        { "TargetWithNoNumber",       { "--target-lufs", "SONGS/a.wav", "OUT/a.wav" },             "expects a number" },
        { "TargetWithNoValueAtAll",   { "SONGS/a.wav", "OUT/a.wav", "--target-lufs" },             "needs a value" },
        { "TargetAboveZero",          { "--target-lufs", "3", "SONGS/a.wav", "OUT/a.wav" },        "out of range" },
        { "AlbumWithoutTarget",       { "--album", "--out-dir", "OUT", "SONGS" },                  "--album needs --target-lufs" },
        { "DriveWithTarget",          { "--drive", "3", "--target-lufs", "-9", "SONGS/a.wav", "OUT/a.wav" }, "exclude each other" },
        { "DriveOutOfRange",          { "--drive", "24.5", "SONGS/a.wav", "OUT/a.wav" },           "out of range" },
        { "UnknownDither",            { "--dither", "noise", "SONGS/a.wav", "OUT/a.wav" },         "tpdf|none" },
        { "OutDirIsAFile",            { "--out-dir", "SONGS/notes.txt", "SONGS/a.wav" },           "is a file" },
        { "OutDirHoldsTheInputs",     { "--out-dir", "SONGS", "SONGS" },                           "would be overwritten" },
        { "FormatWouldOverwrite",     { "--out-dir", "SONGS", "--format", "flac", "SONGS/a.wav", "SONGS/b.flac" },
                                      "would be overwritten" },
        { "ZeroJobs",                 { "-j", "0", "--out-dir", "OUT", "SONGS" },                  "out of range" },
        { "JobsNotWhole",             { "-j1.5", "--out-dir", "OUT", "SONGS" },                    "whole number" },
        { "FormatDisagreesWithOut",   { "--format", "flac", "SONGS/a.wav", "OUT/a.wav" },          "disagrees with OUT" },
        { "UnknownFormat",            { "--format", "wma", "--out-dir", "OUT", "SONGS" },          "wav|flac|aiff|mp3|m4a|opus|ogg" },
        { "TwoInputsOneOutput",       { "--out-dir", "OUT", "SONGS/a.wav", "OTHER/a.wav" },        "two inputs would write" },
        { "SameFileTwice",            { "--out-dir", "OUT", "SONGS/b.flac", "SONGS/b.flac" },      "two inputs would write" },
        { "FolderWithoutAudio",       { "--out-dir", "OUT", "EMPTY" },                             "no audio files" },
        { "FloatIntoFlac",            { "--bits", "32f", "--format", "flac", "--out-dir", "OUT", "SONGS" }, "only for WAV" },
        // An option some of the outputs cannot take stops the batch before the others are written, with
        // the words IN OUT gives for that output.
        { "FloatIntoTheFlacInput",    { "--bits", "32f", "--out-dir", "OUT", "SONGS" },
                                      "--bits 32f exists only for WAV; FLAC and AIFF take 16 or 24" },
        { "BitrateForLosslessOutputs", { "--bitrate", "128", "--out-dir", "OUT", "SONGS" },
                                      "--bitrate applies to MP3, AAC (.m4a), Opus and Vorbis (.ogg) outputs, not a.wav" },
        { "BitrateTheCodecRefuses",   { "--bitrate", "100", "--format", "mp3", "--out-dir", "OUT", "SONGS" },
                                      "--bitrate: MP3 does not take 100 kbit/s" },
        { "BitsForLossyOutputs",      { "--bits", "24", "--format", "opus", "--out-dir", "OUT", "SONGS" },
                                      "--bits applies to WAV, FLAC and AIFF outputs; a.opus is coded at a bitrate" },
        { "BitsForALossyDelivery",    { "--bits", "24", "--deliver", "flac,mp3:192", "--out-dir", "OUT", "SONGS" },
                                      "--bits applies to WAV, FLAC and AIFF outputs; a.mp3 is coded at a bitrate" },
        { "NoInputs",                 { "--out-dir", "OUT" },                                      "missing IN" },
        { "BadSettingInBatch",        { "--ceiling", "-30", "--out-dir", "OUT", "SONGS" },         "out of range" },
    };

    class RenderBatchBadInput : public ::testing::TestWithParam<BadBatchCase> {};

    TEST_P (RenderBatchBadInput, IsAUsageErrorAndWritesNothing)
    {
        const auto& c = GetParam();
        SongFolders folders;
        // Snapshot of the whole scratch folder, inputs and out alike, so any file written or
        // changed anywhere shows.
        const auto before = snapshotOf (folders.scratch.get());

        const auto result = runRender (folders.resolved (c.arguments));

        // Each row is a usage error, checked with the same prefix, single-line and empty-stdout
        // rules as the single-file table.
        EXPECT_EQ (result.status, 2);
        EXPECT_EQ (result.err.rfind ("krel-render: ", 0), 0u) << result.err;
        EXPECT_NE (result.err.find (c.expectedMessage), std::string::npos) << result.err;
        EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1) << "one line: " << result.err;
        EXPECT_TRUE (result.out.empty()) << result.out;
        EXPECT_TRUE (snapshotOf (folders.scratch.get()) == before) << "files were added, removed or changed";
    }

    // Test names come from the rows' names.
    INSTANTIATE_TEST_SUITE_P (Table, RenderBatchBadInput, ::testing::ValuesIn (badBatchCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });
}
} // namespace krel
