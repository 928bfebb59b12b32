// Inputs are read by what they hold, whatever their names; lossy inputs that are empty, not audio,
// damaged or cut short say which; a container's audio streams can be chosen; and a lossy input,
// which has no bit depth of its own, is written at the default 24 bits.
#include "render/AudioFixtures.h"
#include "render/ExternalPrograms.h"
#include "render/ToolRunner.h"

#include <gtest/gtest.h>

#include <functional>

namespace krel
{
using namespace juce;

namespace
{
    // 3 s of a 440 Hz tone, stereo, coded as `extension` says (faststart: the MP4 index first).
    File encodedTone (const ScratchFolder& folder, const char* name, const StringArray& codec)
    {
        const auto file = folder / name;
        // A 440 Hz sine from ffmpeg's lavfi source, 3 s at 48 kHz, made stereo by -ac 2; the codec
        // arguments follow, so they apply to the output.
        StringArray arguments { "-f", "lavfi", "-i", "sine=f=440:d=3:r=48000", "-ac", "2" };
        arguments.addArray (codec);
        arguments.add (pathOf (file));
        ffmpeg (arguments);
        return file;
    }

    // Truncates the file to newSize (current size); on failure the ASSERTs here end only this
    // helper, not the test that called it.
    void keepBytes (const File& file, std::function<size_t (size_t)> newSize)
    {
        MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        bytes.setSize (newSize (bytes.getSize()));
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    const StringArray mp3 { "-c:a", "libmp3lame", "-b:a", "128k" };
    const StringArray aac { "-c:a", "aac", "-b:a", "128k" };
    const StringArray opus { "-c:a", "libopus", "-b:a", "96k" };

    //==============================================================================
    struct LossyInput
    {
        const char* name;
        // Builds the input inside the scratch folder and returns its path.
        std::function<File (const ScratchFolder&)> make;
        // The expected exit status: 1 for an input that cannot be read, 0 for one rendered with a
        // warning.
        int status;
        std::vector<std::string> messages;   // in the one line on stderr
    };

    void PrintTo (const LossyInput& c, std::ostream* os)   { *os << c.name; }

    // Cases with status 1 must fail and change nothing; those with status 0 must render what
    // decodes and warn.
    const LossyInput lossyInputs[] {
        { "TextNamedMp3", [] (const ScratchFolder& f) { (f / "in.mp3").replaceWithText ("not audio at all\n"); return f / "in.mp3"; },
          1, { "not an audio file: not WAV, AIFF, FLAC or another format FFmpeg reads" } },
        { "EmptyMp3", [] (const ScratchFolder& f) { (f / "in.mp3").create(); return f / "in.mp3"; },
          1, { "it is empty (0 bytes)" } },
        // The index comes last: cut in half, there is none.
        { "M4aCutInHalf", [] (const ScratchFolder& f)
          {
              const auto file = encodedTone (f, "in.m4a", aac);
              keepBytes (file, [] (size_t size) { return size / 2; });
              return file;
          }, 1, { "damaged or cut short: FFmpeg takes it for QuickTime / MOV but cannot open it", "moov atom not found" } },
        { "OpusCutAt30Bytes", [] (const ScratchFolder& f)
          {
              const auto file = encodedTone (f, "in.opus", opus);
              // Keeps only the first 30 bytes, enough for the expected message to name Ogg but too
              // few to open it.
              keepBytes (file, [] (size_t) { return (size_t) 30; });
              return file;
          }, 1, { "damaged or cut short: FFmpeg takes it for Ogg but cannot open it" } },
        { "VideoOnlyM4a", [] (const ScratchFolder& f)
          {
              // A one-second test picture coded as MPEG-4 video, with no audio stream at all.
              ffmpeg ({ "-f", "lavfi", "-i", "testsrc=d=1:s=64x64", "-c:v", "mpeg4", pathOf (f / "in.m4a") });
              return f / "in.m4a";
          }, 1, { "no audio stream in it (only video)" } },
        // 2000 bytes of noise half-way: the rest of the file follows the damage.
        { "Mp3DamagedHalfWay", [] (const ScratchFolder& f)
          {
              const auto file = encodedTone (f, "in.mp3", mp3);
              MemoryBlock bytes;
              file.loadFileAsData (bytes);
              // A fixed seed gives the same noise bytes on every run, so the damage and the time
              // reported for it repeat.
              Random random (7);
              // Overwrites 2000 bytes from the midpoint on and keeps the full length; the midpoint
              // of a 3 s file is about 1.5 s in, hence the expected 0:01. in the message.
              for (size_t i = bytes.getSize() / 2; i < bytes.getSize() / 2 + 2000; ++i)
                  bytes[i] = (char) random.nextInt (256);
              file.replaceWithData (bytes.getData(), bytes.getSize());
              return file;
          }, 1, { "damaged at 0:01.", "; the audio before it decodes, but a file damaged before its end is not rendered" } },

        // Cut short: what decodes before the end is rendered, as a cut-short WAV's frames are.
        { "Mp3CutInHalf", [] (const ScratchFolder& f)
          {
              // The half file holds about 1.5 s of the 3 s it declares, which gives both times the
              // message must name.
              const auto file = encodedTone (f, "in.mp3", mp3);
              keepBytes (file, [] (size_t size) { return size / 2; });
              return file;
          }, 0, { "is cut short at 0:01.", "the file declares 0:03.", "of audio it holds" } },
        // 200 bytes into a 128 kbit/s frame (417 or 418 bytes at 48 kHz: 384).
        { "Mp3CutMidFrame", [] (const ScratchFolder& f)
          {
              const auto file = encodedTone (f, "in.mp3", mp3);
              MemoryBlock bytes;
              file.loadFileAsData (bytes);
              size_t start = bytes.getSize() / 2;
              // Scans from the midpoint for an MP3 frame sync: a 0xff byte followed by one with
              // its top three bits set.
              while (! ((uint8) bytes[start] == 0xff && ((uint8) bytes[start + 1] & 0xe0) == 0xe0))
                  ++start;
              // Keeps 200 bytes past that sync, so the file ends inside the frame rather than on a
              // frame boundary.
              keepBytes (file, [start] (size_t) { return start + 200; });
              return file;
          }, 0, { "is cut short at 0:01." } },
        { "FaststartM4aCutInHalf", [] (const ScratchFolder& f)
          {
              auto codec = aac;
              // +faststart moves the index to the front, so unlike M4aCutInHalf the half file
              // still opens and decodes up to the cut.
              codec.addArray ({ "-movflags", "+faststart" });
              const auto file = encodedTone (f, "in.m4a", codec);
              keepBytes (file, [] (size_t size) { return size / 2; });
              return file;
          }, 0, { "is cut short at 0:01.", "its last packet runs past the end of the file" } },
        { "OpusCutInHalf", [] (const ScratchFolder& f)
          {
              const auto file = encodedTone (f, "in.opus", opus);
              keepBytes (file, [] (size_t size) { return size / 2; });
              return file;
          }, 0, { "is cut short at 0:0", "its last page is incomplete" } },   // pages of about a second
    };

    class RenderLossyInputDamage : public ::testing::TestWithParam<LossyInput> {};

    TEST_P (RenderLossyInputDamage, SaysWhatIsWrongAndRendersOnlyWhatTheFileHolds)
    {
        const auto& c = GetParam();
        ScratchFolder folder;
        const auto input = c.make (folder);
        // The output folder exists before the snapshot, so a failed render must not leave even a
        // partial out.wav in it.
        ASSERT_TRUE ((folder / "out").createDirectory());
        const auto output = folder / "out/out.wav";
        const auto before = snapshotOf (folder.get());

        const auto result = runRender ({ "--json", "--quality", "x1", "--bits", "32f", pathOf (input), pathOf (output) });

        ASSERT_EQ (result.status, c.status) << result.err;
        // rfind with position 0 can only match at index 0, so this checks that stderr starts with
        // the warning or the cannot-read prefix for this input.
        EXPECT_EQ (result.err.rfind (c.status == 0 ? "krel-render: warning: " + pathOf (input) : "krel-render: cannot read " + pathOf (input), 0), 0u)
            << result.err;
        for (const auto& fragment : c.messages)
            EXPECT_NE (result.err.find (fragment), std::string::npos) << fragment << " in: " << result.err;
        // Exactly one newline: the whole report, warning or error, is a single line.
        EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1) << "one line: " << result.err;
        if (c.status != 0)
        {
            // Compares the folder with the snapshot taken before the run, so a failed read leaves
            // every file as it was.
            EXPECT_TRUE (snapshotOf (folder.get()) == before) << "files were added, removed or changed";
            return;
        }

        // About half of the 3 s, all of it in the output, and the warning's time is that length.
        const auto report = parseJson (result.out);
        EXPECT_TRUE ((bool) report["input_truncated"]) << result.out;
        // Between 24000 and 120000 frames, that is 0.5 s to 2.5 s at 48 kHz, around the expected
        // 1.5 s.
        const auto frames = (int64) report["frames"];
        EXPECT_GT (frames, 48000 / 2);
        EXPECT_LT (frames, 48000 * 5 / 2);
        // The output holds every frame the report counts.
        EXPECT_EQ ((int64) readAudioFile (output).audio.getNumSamples(), frames);
        // Frames to whole milliseconds at 48 kHz, e.g. 72000 frames → 1500 ms → "rendering the
        // 0:01.500"; paddedLeft makes 50 ms read ".050", and the "0:0" prefix holds only below 10
        // s.
        const auto ms = (int) std::llround ((double) frames / 48.0);
        const auto heldTime = "rendering the 0:0" + std::to_string (ms / 1000) + "." + String (ms % 1000).paddedLeft ('0', 3).toStdString();
        EXPECT_NE (result.err.find (heldTime), std::string::npos) << heldTime << " in: " << result.err;
    }

    INSTANTIATE_TEST_SUITE_P (Table, RenderLossyInputDamage, ::testing::ValuesIn (lossyInputs),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    //==============================================================================
    // An MP4 with two audio streams, the first silent (as in the reported file), the second a tone.
    struct StreamChoiceCase
    {
        const char* name;
        std::vector<std::string> options;
        bool twoStreamInput;   // else a WAV
        int status;
        const char* message;   // in stderr; nullptr: stderr stays empty
        // Checked as an exact zero magnitude; the first stream of the two-stream files is anullsrc
        // silence.
        bool silent;           // status 0: whether the output is silence
    };

    void PrintTo (const StreamChoiceCase& c, std::ostream* os)   { *os << c.name; }

    // Status 1 marks a stream number the file lacks, status 2 a value the option itself rejects.
    const StreamChoiceCase streamChoices[] {
        { "DefaultWarnsNamingTheStreamAndTheCount", {}, true, 0,
          "has 2 audio streams; reading stream 1 (aac, 2 channels, language eng); --audio-stream N reads another", true },
        { "MatroskaTitleNamed", {}, true, 0, "reading stream 1 (flac, 2 channels, language eng, title \"Silence\")", true },
        { "SecondStreamChosen",       { "--audio-stream", "2" }, true, 0, nullptr, false },
        { "FirstStreamChosen",        { "--audio-stream=1" },    true, 0, nullptr, true },
        { "BeyondTheStreams",         { "--audio-stream", "3" }, true, 1, "--audio-stream 3: it has 2 audio streams", false },
        { "OneIsHarmlessForAWav",     { "--audio-stream", "1" }, false, 0, nullptr, false },
        { "TwoForAWav",               { "--audio-stream", "2" }, false, 1, "--audio-stream 2: it has 1 audio stream", false },
        { "Zero",                     { "--audio-stream", "0" }, true, 2, "option --audio-stream expects the number of an audio stream, counted from 1, not '0'", false },
        { "NotANumber",               { "--audio-stream", "two" }, true, 2, "not 'two'", false },
    };

    class RenderAudioStreamChoice : public ::testing::TestWithParam<StreamChoiceCase> {};

    TEST_P (RenderAudioStreamChoice, ReadsTheStreamAskedForOrSaysWhichItRead)
    {
        const auto& c = GetParam();
        ScratchFolder folder;
        auto input = folder / "in.wav";
        if (c.twoStreamInput)
        {
            // MP4 keeps no stream title; Matroska does (with FLAC: it keeps no AAC encoder delay).
            const bool matroska = String (c.name).startsWith ("Matroska");
            // The container follows the case name: only names starting with "Matroska" get an .mka
            // file coded as FLAC, the others an .m4a coded as AAC.
            input = folder / (matroska ? "in.mka" : "in.m4a");
            // Stream 1 is two seconds of silence (anullsrc), stream 2 a 440 Hz tone; only stream 1
            // gets a title, and each a language.
            ffmpeg ({ "-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo:d=2", "-f", "lavfi", "-i", "sine=f=440:d=2:r=48000",
                      "-map", "0", "-map", "1", "-ac", "2", "-c:a", matroska ? "flac" : "aac", "-metadata:s:a:0", "language=eng",
                      "-metadata:s:a:0", "title=Silence", "-metadata:s:a:1", "language=deu", pathOf (input) });
        }
        else
            writeAudioFile (input, makeQuietSignal (2, 96000, 48000.0), 48000.0, 24);
        const auto output = folder / "out.wav";

        auto arguments = c.options;
        // The case's options come first, before --json and the paths.
        arguments.insert (arguments.end(), { "--json", "--quality", "x1", pathOf (input), pathOf (output) });
        const auto result = runRender (arguments);

        ASSERT_EQ (result.status, c.status) << result.err;
        // A null message means stderr must be empty: naming a stream, even for a WAV, silences the
        // which-stream warning.
        if (c.message == nullptr)
            EXPECT_TRUE (result.err.empty()) << result.err;
        else
            EXPECT_NE (result.err.find (c.message), std::string::npos) << result.err;
        if (c.status != 0)
        {
            // A refused stream or option writes no output file.
            EXPECT_FALSE (output.exists());
            return;
        }
        const auto written = readAudioFile (output);
        ASSERT_TRUE (written.valid);
        // 96000 frames for both kinds of input: 2 s at 48 kHz for the ffmpeg files, and the WAV is
        // made with 96000 frames.
        EXPECT_EQ (written.audio.getNumSamples(), 96000);
        // An exact zero magnitude stands for silence, so the WAV's quiet signal must still be
        // nonzero somewhere.
        EXPECT_EQ (written.audio.getMagnitude (0, written.audio.getNumSamples()) == 0.0f, c.silent);
    }

    INSTANTIATE_TEST_SUITE_P (Table, RenderAudioStreamChoice, ::testing::ValuesIn (streamChoices),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    // --analyze reads its inputs alike: the same warning, the stream asked for.
    TEST (RenderAudioStreamAnalyze, MeasuresTheStreamAskedForOrSaysWhichItRead)
    {
        ScratchFolder folder;
        const auto input = folder / "in.m4a";
        // The same two streams without metadata, so the expected warning names no language.
        ffmpeg ({ "-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo:d=2", "-f", "lavfi", "-i", "sine=f=440:d=2:r=48000",
                  "-map", "0", "-map", "1", "-ac", "2", "-c:a", "aac", pathOf (input) });

        const auto first = runRender ({ "--analyze", "--json", pathOf (input) });
        ASSERT_EQ (first.status, 0) << first.err;
        // The whole of stderr is this one warning line, newline included.
        EXPECT_EQ (first.err, "krel-render: warning: " + pathOf (input)
                                  + " has 2 audio streams; reading stream 1 (aac, 2 channels); --audio-stream N reads another\n");
        // The silent first stream must report no true peak at all, a void value rather than a
        // number.
        EXPECT_TRUE (parseJson (first.out)["true_peak_dbtp"].isVoid()) << "the first stream is silent: " << first.out;

        const auto second = runRender ({ "--analyze", "--json", "--audio-stream", "2", pathOf (input) });
        ASSERT_EQ (second.status, 0) << second.err;
        EXPECT_TRUE (second.err.empty()) << second.err;
        // ffmpeg's sine source peaks at one eighth of full scale, 20·log10 (1/8) ≈ -18.1 dB; 3 dB
        // of slack covers the AAC coding.
        EXPECT_NEAR ((double) parseJson (second.out)["true_peak_dbtp"], -18.0, 3.0) << second.out;
    }

    //==============================================================================
    // A file misnamed renders exactly as the same file under its right name, or fails with the
    // same words.
    struct MisnamedInput
    {
        const char* name;
        const char* rightName;
        // The name given to a byte-for-byte copy of the right file.
        const char* wrongName;
    };

    void PrintTo (const MisnamedInput& c, std::ostream* os)   { *os << c.name; }

    // Each wrong extension names a different format from the contents; the text file must fail
    // under both names.
    const MisnamedInput misnamedInputs[] {
        { "FlacNamedWav",  "in.flac", "flac.wav" },
        { "WavNamedMp3",   "in.wav",  "wav.mp3" },
        { "AiffNamedFlac", "in.aiff", "aiff.flac" },
        { "Mp3NamedWav",   "in.mp3",  "mp3.wav" },
        { "TextNamedWav",  "in.txt",  "text.wav" },
    };

    class RenderMisnamedInput : public ::testing::TestWithParam<MisnamedInput> {};

    TEST_P (RenderMisnamedInput, IsReadByWhatItHolds)
    {
        const auto& c = GetParam();
        ScratchFolder folder;
        const auto right = folder / c.rightName, wrong = folder / c.wrongName;
        // 24000 frames, half a second at 48 kHz, the least each successful output must hold.
        const auto audio = makeQuietSignal (2, 24000, 48000.0);
        if (right.hasFileExtension ("mp3"))
        {
            writeAudioFile (folder / "source.wav", audio, 48000.0, 24);
            ffmpeg ({ "-i", pathOf (folder / "source.wav"), "-c:a", "libmp3lame", pathOf (right) });
        }
        else if (right.hasFileExtension ("txt"))
            right.replaceWithText ("not audio at all\n");
        else
            writeAudioFile (right, audio, 48000.0, 24);
        // A byte copy, so the two inputs differ only in name.
        ASSERT_TRUE (right.copyFileTo (wrong));

        const auto rightResult = runRender ({ "--quality", "x1", "--bits", "32f", pathOf (right), pathOf (folder / "right.wav") });
        // Identical options and output type for both, so any difference comes from how each input
        // is recognised.
        const auto wrongResult = runRender ({ "--quality", "x1", "--bits", "32f", pathOf (wrong), pathOf (folder / "wrong.wav") });

        EXPECT_EQ (wrongResult.status, rightResult.status) << wrongResult.err;
        if (rightResult.status != 0)
        {
            // A file that is not audio fails with status 1, not 2.
            EXPECT_EQ (rightResult.status, 1);
            EXPECT_NE (wrongResult.err.find ("not an audio file"), std::string::npos) << wrongResult.err;
            // With the wrong name swapped for the right one, the two error messages must be
            // identical.
            EXPECT_EQ (String (wrongResult.err).replace (c.wrongName, c.rightName), String (rightResult.err));
            return;
        }
        EXPECT_TRUE (wrongResult.err.empty()) << wrongResult.err;
        MemoryBlock rightBytes, wrongBytes;
        ASSERT_TRUE ((folder / "right.wav").loadFileAsData (rightBytes));
        ASSERT_TRUE ((folder / "wrong.wav").loadFileAsData (wrongBytes));
        // The outputs are compared as whole files, headers included.
        EXPECT_TRUE (rightBytes == wrongBytes) << "the outputs differ";
        // At least rather than exactly, which leaves room for an MP3 that decodes to more frames
        // than its source.
        EXPECT_GE (readAudioFile (folder / "wrong.wav").audio.getNumSamples(), 24000);
    }

    INSTANTIATE_TEST_SUITE_P (Table, RenderMisnamedInput, ::testing::ValuesIn (misnamedInputs),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    //==============================================================================
    // The default --bits is 24 for every lossless output of a lossy input, as --help says; a float
    // WAV written as WAV stays float.
    struct BitsCase
    {
        const char* name;
        const char* input;    // in.mp3 or float.wav
        const char* output;
        std::vector<std::string> options;
        // With isFloat set, 32 stands for the 32-bit float output that --bits 32f names.
        int bits;
        bool isFloat;
    };

    void PrintTo (const BitsCase& c, std::ostream* os)   { *os << c.name; }

    // Each MP3 case without --bits must come out at 24 bits whatever the lossless container;
    // FloatWavToWav shows a float input stays float with no option.
    const BitsCase bitsCases[] {
        { "Mp3ToWav",          "in.mp3",    "out.wav",  {}, 24, false },
        { "Mp3ToFlac",         "in.mp3",    "out.flac", {}, 24, false },
        { "Mp3ToAiff",         "in.mp3",    "out.aiff", {}, 24, false },
        { "Mp3ToWavAsked32f",  "in.mp3",    "out.wav",  { "--bits", "32f" }, 32, true },
        { "Mp3ToWavAsked16",   "in.mp3",    "out.wav",  { "--bits", "16" }, 16, false },
        { "FloatWavToWav",     "float.wav", "out.wav",  {}, 32, true },
    };

    class RenderLossyInputBits : public ::testing::TestWithParam<BitsCase> {};

    TEST_P (RenderLossyInputBits, WritesTheBitsHelpGives)
    {
        const auto& c = GetParam();
        ScratchFolder folder;
        // A 32-bit WAV that FloatWavToWav requires to read as float, and the source of the MP3
        // input; both files exist for every case.
        writeAudioFile (folder / "float.wav", makeQuietSignal (2, 24000, 44100.0), 44100.0, 32);
        ffmpeg ({ "-i", pathOf (folder / "float.wav"), "-c:a", "libmp3lame", pathOf (folder / "in.mp3") });

        auto arguments = c.options;
        arguments.insert (arguments.end(), { "--json", pathOf (folder / c.input), pathOf (folder / c.output) });
        const auto result = runRender (arguments);

        ASSERT_EQ (result.status, 0) << result.err;
        // The JSON reports depth as a string: "24", or "32f" for float output.
        EXPECT_EQ (parseJson (result.out)["bits"].toString(), String (c.bits) + (c.isFloat ? "f" : ""));
        const auto written = readAudioFile (folder / c.output);
        ASSERT_TRUE (written.valid);
        EXPECT_EQ (written.bits, c.bits);
        EXPECT_EQ (written.isFloat, c.isFloat);
    }

    INSTANTIATE_TEST_SUITE_P (Table, RenderLossyInputBits, ::testing::ValuesIn (bitsCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });
}
} // namespace krel
