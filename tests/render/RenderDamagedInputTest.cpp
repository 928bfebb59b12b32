// Inputs that are not what their headers say: krel-render renders exactly the audio the file holds
// (warning when the header claimed more), or fails with what is wrong and writes nothing.
#include "render/AudioFixtures.h"
#include "render/ToolRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include <sys/stat.h>

namespace krel
{
using namespace juce;

namespace
{
    // Every fixture below is written at this rate. The test then checks that the rendered output
    // reports the same rate, so a renderer that resampled would fail on every readable case.
    constexpr int sampleRate = 48000;
    // The length of most fixtures: one tenth of a second. Stereo 16-bit, this is 4 × 4800 = 19200
    // data bytes, the figure behind the 4 * frames sizes used below.
    constexpr int frames = 4800;

    // What rendering an input must give. A readable input is rendered at x1 to 32-bit float, which
    // passes the quiet fixtures through unchanged: the output holds exactly the audio read.
    struct Expectation
    {
        // The exit status expected of krel-render. Any non-zero value also switches the test to
        // the failure checks: the expected line starts "krel-render: cannot ", stdout stays empty
        // and the output folder stays untouched.
        int status = 0;
        std::vector<std::string> messages; // each in the one line on stderr (error or warning); none: stderr stays empty
        // Its channel and frame counts are checked against the output as well as its samples. It
        // stays empty when status is non-zero.
        AudioBuffer<float> audio;          // status 0: the samples the output holds
        // The largest difference allowed per sample. Left at zero, it demands bit-exact float
        // output, as the float fixtures do.
        float tolerance = 0.0f;            // integer fixtures come back through the framework's scaling
        // Compared with the report's "input_truncated" field, which must be a JSON bool.
        bool truncated = false;
        // Compared with the report's "non_finite_samples" field. It stays zero for every fixture
        // except the NaN/infinity ones.
        int64 nonFinite = 0;
    };

    using Maker = std::function<Expectation (const File& input)>;

    // One row of the parameter table: a test name, the input file name the fixture is written
    // under, and the maker that writes it and says what rendering must give.
    struct DamagedInput
    {
        // Used both as the gtest test-name suffix and by PrintTo. It must therefore be unique and
        // made only of letters, digits or underscores.
        const char* name;
        // Its extension decides which reader the tool picks: .wav, .aiff/.aif/.aifc or .flac. For
        // "Folder" it is the folder's own name.
        const char* inputName;
        Maker make;
    };

    // Lets gtest print a failing parameter by its name instead of dumping the struct's bytes.
    void PrintTo (const DamagedInput& c, std::ostream* os)   { *os << c.name; }

    AudioBuffer<float> quiet (int channels = 2, int length = frames)
    {
        return makeQuietSignal (channels, length, sampleRate);
    }

    // Copies the first `length` frames of every channel. `length` must not exceed audio's sample
    // count. The expectations use it to describe a file cut after `length` whole frames.
    AudioBuffer<float> firstFrames (const AudioBuffer<float>& audio, int length)
    {
        AudioBuffer<float> out (audio.getNumChannels(), length);
        for (int k = 0; k < audio.getNumChannels(); ++k)
            out.copyFrom (k, 0, audio, k, 0, length);
        return out;
    }

    // Being an ASSERT inside a void helper, a failed write ends only this helper. The test body
    // carries on with the failure recorded.
    void writeBytes (const File& f, const MemoryBlock& bytes)   { ASSERT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize())); }

    // Format tag 1 is integer PCM. The other tags used below are 3 (IEEE float), 0xfffe
    // (extensible) and 2, a compressed encoding the tool is expected to refuse.
    MemoryBlock pcm16Format (int channels = 2)   { return wav_bytes::format (1, channels, sampleRate, 16); }

    // A readable 16-bit WAV whose data chunk says `declaredSize` and whose RIFF size says `riffSize`.
    Maker openSized (uint32 declaredSize, std::optional<uint32> riffSize)
    {
        // The sizes are captured by value, so each run of the maker writes the same bytes whatever
        // the table row's lifetime.
        return [=] (const File& input)
        {
            const auto audio = quiet();
            writeBytes (input, wav_bytes::file ({ wav_bytes::chunk ("fmt ", pcm16Format()),
                                             wav_bytes::chunk ("data", wav_bytes::integers (audio, 16), declaredSize) },
                                           riffSize));
            // The audio is the full 4800 frames, whatever the two size fields claim. Quantising to
            // 16 bits predicts the value read back, so only float rounding is left to tolerate.
            return Expectation { 0, {}, wav_bytes::quantised (audio, 16), 1.0e-6f };
        };
    }

    // 16-bit stereo whose header claims `frames` but whose file ends after `heldBytes` of audio.
    Maker cutShort (size_t heldBytes)
    {
        return [=] (const File& input)
        {
            const auto audio = quiet();
            const auto samples = wav_bytes::integers (audio, 16);
            // A whole, correctly sized file is built first, so both headers still claim 4800
            // frames after the tail is removed.
            auto bytes = wav_bytes::file ({ wav_bytes::chunk ("fmt ", pcm16Format()), wav_bytes::chunk ("data", samples) });
            // Keeps the header plus the first heldBytes of sample data. For CutShort, 3000 * 4 + 3
            // = 12003 bytes of audio remain.
            bytes.setSize (bytes.getSize() - samples.getSize() + heldBytes);
            writeBytes (input, bytes);

            // Four bytes per stereo 16-bit frame. A partial frame is dropped: 12003 / 4 = 3000
            // frames held, and the 3 stray bytes are not rendered.
            const int held = (int) heldBytes / 4;
            // The truncation is a warning, not a failure: status 0, the frames held are rendered,
            // and truncated is set.
            return Expectation { 0, { "header gives 4800 frames, the file holds " + std::to_string (held) },
                                 wav_bytes::quantised (firstFrames (audio, held), 16), 1.0e-6f, true };
        };
    }

    // A WAV that hides its audio: exit 1 and `message`.
    Maker unreadable (std::vector<MemoryBlock> chunks, const char* message)
    {
        return [=] (const File& input)
        {
            writeBytes (input, wav_bytes::file (chunks));
            // The expectation carries no audio. Only the status, the message fragment and the
            // untouched output folder are checked.
            return Expectation { 1, { message } };
        };
    }

    // A 16-bit FLAC of the quiet signal, made by the framework's writer (with an MD5), then `damage`d.
    Maker damagedFlac (std::function<void (MemoryBlock&)> damage, std::vector<std::string> messages)
    {
        return [=] (const File& input)
        {
            // One second, 48000 frames, matching the "48000 samples its header gives" in the
            // FlacCutInHalf message.
            writeAudioFile (input, quiet (2, 48000), sampleRate, 16);
            MemoryBlock bytes;
            input.loadFileAsData (bytes);
            // Each damage lambda edits the encoded bytes in place before they are written back
            // over the same file.
            damage (bytes);
            writeBytes (input, bytes);
            // Every FLAC damage in the table must fail. A message fragment may be split where the
            // tool prints a number that varies, and each piece is searched for separately.
            return Expectation { 1, messages };
        };
    }

    // An AIFF file (no `compression`) or an AIFF-C one (NONE, sowt, fl32 or FL32) of the quiet signal,
    // byte by byte: 16-bit big-endian, 16-bit little-endian (sowt) or big-endian float; then its last
    // `cutBytes` removed (-1: cut in half). What it holds is the whole frames before the cut.
    Maker aiff (const char* compression, int cutBytes = 0)
    {
        return [=] (const File& input)
        {
            // A null compression means plain AIFF, with no compression field in COMM and no FVER
            // chunk.
            const String type (compression != nullptr ? compression : "");
            // fl32 is matched whatever its case, so FL32 reads as float too. sowt must match
            // exactly.
            const bool isFloat = type.equalsIgnoreCase ("fl32"), littleEndian = type == "sowt";
            // Float samples are 4 bytes and integer ones 2, with two channels per frame.
            const int bytesPerSample = isFloat ? 4 : 2, bytesPerFrame = 2 * bytesPerSample;
            const auto audio = quiet();
            auto samples = isFloat ? wav_bytes::floats (audio) : wav_bytes::integers (audio, 16);
            // WAV-style sample bytes are little-endian. Reversing each sample's bytes gives AIFF's
            // big-endian order, except for sowt, which keeps them as they are.
            if (! littleEndian)
                for (size_t i = 0; i < samples.getSize(); i += (size_t) bytesPerSample)
                    std::reverse (static_cast<uint8*> (samples.getData()) + i, static_cast<uint8*> (samples.getData()) + i + bytesPerSample);

            MemoryOutputStream bytes;
            // Writes an IFF chunk with a big-endian size. An odd body gets a pad byte that its
            // size field does not count.
            const auto chunk = [&bytes] (const char* id, const MemoryBlock& body)
            {
                bytes.write (id, 4);
                bytes.writeIntBigEndian ((int) body.getSize());
                bytes << body;
                if (body.getSize() % 2 != 0)
                    bytes.writeByte (0);
            };
            MemoryOutputStream comm;
            // COMM begins with the channel count (2), then the frame count (4800), then bits per
            // sample (16 or 32).
            comm.writeShortBigEndian (2);
            comm.writeIntBigEndian (frames);
            comm.writeShortBigEndian ((short) (8 * bytesPerSample));
            const uint8 rate48k[10] { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 };   // 80-bit extended
            comm.write (rate48k, 10);
            // Only AIFF-C's COMM carries the four-character compression type and its name string.
            if (compression != nullptr)
            {
                comm.write (compression, 4);
                // Two zero bytes: a name of length 0 followed by its pad byte.
                comm.writeShortBigEndian (0);   // an empty name, padded to even
            }
            MemoryOutputStream ssnd;
            ssnd.writeInt64BigEndian (0);   // offset and block size
            // The samples run to the end of the file, so any cut removes audio before it can reach
            // the header.
            ssnd << samples;

            // The FORM size is left at zero here and patched once the whole file's length is
            // known.
            bytes.write ("FORM\0\0\0\0", 8);
            bytes.write (compression != nullptr ? "AIFC" : "AIFF", 4);
            if (compression != nullptr)
            {
                MemoryOutputStream version;
                version.writeIntBigEndian ((int) 0xa2805140);
                chunk ("FVER", version.getMemoryBlock());
            }
            chunk ("COMM", comm.getMemoryBlock());
            chunk ("SSND", ssnd.getMemoryBlock());
            auto file = bytes.getMemoryBlock();
            // FORM's size counts every byte after its own 8-byte header and is stored big-endian
            // at offset 4.
            const auto formSize = ByteOrder::swapIfLittleEndian ((uint32) file.getSize() - 8);
            file.copyFrom (&formSize, 4, 4);

            // Taken before the cut: the samples end the file and have even length, so no pad byte
            // follows them. For plain AIFF the header is 12 + 26 + 16 = 54 bytes of a 19254-byte
            // file.
            const auto dataStart = file.getSize() - samples.getSize();
            // -1 halves the whole file, header included. For plain AIFF that leaves 9627 bytes.
            file.setSize (cutBytes < 0 ? file.getSize() / 2 : file.getSize() - (size_t) cutBytes);
            writeBytes (input, file);

            // Counts the whole frames left after the header. For plain AIFF cut in half, (9627 -
            // 54) / 4 = 2393. With 37 bytes missing, 19163 / 4 = 4790 for 16-bit, while fl32 gives
            // 38363 / 8 = 4795.
            const int held = (int) ((file.getSize() - dataStart) / (size_t) bytesPerFrame);
            // Float samples come back exactly as written, while integer ones are predicted by
            // quantising to 16 bits.
            const auto expected = firstFrames (isFloat ? audio : wav_bytes::quantised (audio, 16), held);
            // A cut of 0 bytes leaves all 4800 frames: no warning and not truncated.
            if (held == frames)
                return Expectation { 0, {}, expected, isFloat ? 0.0f : 1.0e-6f };
            return Expectation { 0, { "cut short: its header gives 4800 frames, the file holds " + std::to_string (held) + "; rendering those" },
                                 expected, isFloat ? 0.0f : 1.0e-6f, true };
        };
    }

    // Float samples with NaN and infinities in places: those come out as silence and are counted.
    Expectation withNonFinite (const File& input, bool allOfThem)
    {
        // `audio` is what the file holds, and `expected` is what the output must hold, with every
        // replaced sample zeroed.
        auto audio = quiet();
        auto expected = audio;
        int64 count = 0;
        // With allOfThem false, channel 0 is hit at frames 7, 1007, … 4007 and channel 1 at 14,
        // 1014, … 4014. That makes 10 samples in all. With it true, all 9600 samples are hit.
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < frames; ++i)
                if (allOfThem || i % 1000 == 7 * (k + 1))
                {
                    const float bad[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                        -std::numeric_limits<float>::infinity() };
                    // count cycles the replacement through NaN, +inf and -inf in turn, so all
                    // three kinds appear in both cases.
                    audio.setSample (k, i, bad[count++ % 3]);
                    expected.setSample (k, i, 0.0f);
                }

        writeBytes (input, wav_bytes::file ({ wav_bytes::chunk ("fmt ", wav_bytes::format (3, 2, sampleRate, 32)),
                                         wav_bytes::chunk ("data", wav_bytes::floats (audio)) }));
        // A warning names the count and the render still succeeds. Its tolerance is zero since the
        // float fixture passes through unchanged.
        return { 0, { std::to_string (count) + " samples that are NaN or infinite" }, expected, 0.0f, false, count };
    }

    const DamagedInput damagedInputs[] {
        // Written by a tool into a pipe: the sizes are left open, the audio runs to the end.
        { "DataSizeAllOnes",  "in.wav", openSized (0xffffffffu, 0xffffffffu) },
        { "DataSizeZero",     "in.wav", openSized (0, 0) },
        // A finished RIFF size around a data size of 0: audio follows, not another chunk.
        { "DataSizeZeroInAFinishedFile", "in.wav", openSized (0, 36 + 4 * frames) },
        // SoX writing to a pipe: both sizes are placeholders, not a claim that the file is cut short.
        { "SoxPipePlaceholders", "in.wav", openSized (0x7ffff000u, 0x7ffff024u) },
        { "EmptyDataChunk", "in.wav", unreadable ({ wav_bytes::chunk ("fmt ", pcm16Format()), wav_bytes::chunk ("data", MemoryBlock()) },
                                                  "no audio data: its 'data' chunk is empty") },
        { "CutShort",         "in.wav", cutShort (3000 * 4 + 3) },   // and part of a frame
        // Cut before its first frame: nothing to render, whatever the header claims.
        { "HeaderAlone",      "in.wav", [] (const File& input)
        {
            cutShort (0) (input);
            return Expectation { 1, { "no audio data" } };
        } },

        { "DataBeforeFormatOddChunkBetween", "in.wav", [] (const File& input)
        {
            // Mono 24-bit, with the data chunk before fmt and a 3-byte chunk between them. Finding
            // fmt then requires reading past an odd-sized chunk and back to the data.
            const auto audio = quiet (1);
            writeBytes (input, wav_bytes::file ({ wav_bytes::chunk ("data", wav_bytes::integers (audio, 24)),
                                             wav_bytes::chunk ("LIST", MemoryBlock ("odd", 3)),
                                             wav_bytes::chunk ("fmt ", wav_bytes::format (1, 1, sampleRate, 24)) }));
            return Expectation { 0, {}, wav_bytes::quantised (audio, 24), 1.0e-6f };
        } },
        { "Unsigned8Bit", "in.wav", [] (const File& input)
        {
            const auto audio = quiet();
            // At 8 bits WAV stores unsigned samples. Quantising to 8 bits predicts what comes
            // back.
            writeBytes (input, wav_bytes::file ({ wav_bytes::chunk ("fmt ", wav_bytes::format (1, 2, sampleRate, 8)),
                                             wav_bytes::chunk ("data", wav_bytes::integers (audio, 8)) }));
            return Expectation { 0, {}, wav_bytes::quantised (audio, 8), 1.0e-6f };
        } },
        { "Extensible32BitIntegerRf64", "in.wav", [] (const File& input)
        {
            const auto audio = quiet();
            const auto samples = wav_bytes::integers (audio, 32);
            MemoryBlock ds64;
            // ds64's three 64-bit fields are written in host byte order, so the fixture is only
            // valid on little-endian hosts.
            for (const uint64 size : { (uint64) 0, (uint64) samples.getSize(), (uint64) frames })
                ds64.append (&size, 8);   // RIFF size (unused here), data size, frames; little-endian host
            // A zero table length: no further chunk sizes follow.
            ds64.append ("\0\0\0\0", 4);
            writeBytes (input, wav_bytes::file ({ wav_bytes::chunk ("ds64", ds64),
                                             wav_bytes::chunk ("fmt ", wav_bytes::format (0xfffe, 2, sampleRate, 32, 1)),
                                             wav_bytes::chunk ("data", samples, 0xffffffffu) },
                                           0xffffffffu, "RF64"));
            return Expectation { 0, {}, wav_bytes::quantised (audio, 32), 1.0e-6f };
        } },
        { "Float64", "in.wav", [] (const File& input)
        {
            const auto audio = quiet();
            std::vector<double> interleaved;
            auto expected = audio;
            for (int i = 0; i < frames; ++i)
                for (int k = 0; k < 2; ++k)
                {
                    // Values a float cannot hold exactly: read as the nearest float.
                    const double value = (double) audio.getSample (k, i) + 1.0e-12 * (i % 7);
                    interleaved.push_back (value);
                    // The default tolerance of 0 holds the output to exactly this cast of each
                    // double to float.
                    expected.setSample (k, i, (float) value);
                }
            writeBytes (input, wav_bytes::file ({ wav_bytes::chunk ("fmt ", wav_bytes::format (3, 2, sampleRate, 64)),
                                             wav_bytes::chunk ("data", wav_bytes::doubles (interleaved)) }));
            return Expectation { 0, {}, expected };
        } },
        { "SomeNonFinite", "in.wav", [] (const File& input) { return withNonFinite (input, false); } },
        { "AllNonFinite",  "in.wav", [] (const File& input) { return withNonFinite (input, true); } },

        { "OversizedJunk", "in.wav", unreadable ({ wav_bytes::chunk ("JUNK", MemoryBlock (28, true), 0x7ffffff0u),
                                                   wav_bytes::chunk ("fmt ", pcm16Format()),
                                                   wav_bytes::chunk ("data", wav_bytes::integers (quiet(), 16)) },
                                                 "no audio data: the 'JUNK' chunk at byte 12 claims 2147483632 bytes, past the end") },
        { "OversizedFormat", "in.wav", unreadable ({ wav_bytes::chunk ("fmt ", pcm16Format(), 0x10000000u),
                                                     wav_bytes::chunk ("data", wav_bytes::integers (quiet(), 16)) },
                                                   "no audio data: the 'fmt ' chunk at byte 12") },
        { "NoDataChunk", "in.wav", unreadable ({ wav_bytes::chunk ("fmt ", pcm16Format()) }, "no audio data") },
        { "NoFormatChunk", "in.wav", unreadable ({ wav_bytes::chunk ("data", wav_bytes::integers (quiet(), 16)) },
                                                 "no 'fmt ' chunk") },
        { "CompressedEncoding", "in.wav", unreadable ({ wav_bytes::chunk ("fmt ", wav_bytes::format (2, 2, sampleRate, 4)),
                                                        wav_bytes::chunk ("data", MemoryBlock (1000, true)) },
                                                      "its encoding (0x0002, 4 bits) is not one krel-render reads") },
        { "Empty", "in.wav", [] (const File& input) { EXPECT_TRUE (input.create()); return Expectation { 1, { "it is empty" } }; } },

        // AIFF and AIFF-C read as the framework reads them when whole, and to their last whole frame when cut.
        { "Aiff",                  "in.aiff", aiff (nullptr) },
        { "AiffCutInHalf",         "in.aiff", aiff (nullptr, -1) },
        { "AiffLast37BytesMissing", "in.aif", aiff (nullptr, 37) },
        { "AifcNone",              "in.aifc", aiff ("NONE") },
        { "AifcNoneCutInHalf",     "in.aifc", aiff ("NONE", -1) },
        { "AifcSowt",              "in.aiff", aiff ("sowt") },
        { "AifcSowtLast37BytesMissing", "in.aiff", aiff ("sowt", 37) },
        { "AifcFloat",             "in.aiff", aiff ("fl32") },
        { "AifcFloatUpperCase",    "in.aiff", aiff ("FL32") },
        { "AifcFloatLast37BytesMissing", "in.aiff", aiff ("fl32", 37) },
        { "AiffHeaderAlone",       "in.aiff", [] (const File& input)
        {
            // 4 * frames is every sample byte of 16-bit stereo, so only the header remains. held
            // would be 0, and the tool must fail instead of warning.
            aiff (nullptr, 4 * frames) (input);
            return Expectation { 1, { "no audio data" } };
        } },

        { "FlacCutInHalf", "in.flac",
          damagedFlac ([] (MemoryBlock& b) { b.setSize (b.getSize() / 2); },
                       { "damaged FLAC: cut short at ", " of the 48000 samples its header gives" }) },
        { "FlacByteFlipped", "in.flac",
          damagedFlac ([] (MemoryBlock& b) { static_cast<uint8*> (b.getData())[b.getSize() / 2] ^= 0x10; },
                       { "damaged FLAC: ", " s (sample " }) },
        // STREAMINFO's MD5 is the last 16 of its 34 bytes, after "fLaC" and the block header.
        { "FlacSignatureAltered", "in.flac",
          damagedFlac ([] (MemoryBlock& b) { static_cast<uint8*> (b.getData())[4 + 4 + 18 + 5] ^= 0x01; },
                       { "damaged FLAC: MD5 mismatch" }) },

        { "Folder", "album", [] (const File& input)
        {
            // Leaves `album` a folder holding a file, so the input path names a folder, not an
            // audio file.
            input.getChildFile ("a.wav").create();
            return Expectation { 1, { input.getFullPathName().toStdString() + ": it is a folder" } };
        } },
        { "Fifo", "in.wav", [] (const File& input)
        {
            // A named pipe at the input path. Opening it for reading would wait for a writer, so
            // the tool must refuse it by its type.
            EXPECT_EQ (mkfifo (input.getFullPathName().toRawUTF8(), 0600), 0);
            return Expectation { 1, { "it is not a regular file but a pipe" } };
        } },
    };

    class RenderDamagedInput : public ::testing::TestWithParam<DamagedInput>
    {
    protected:
        // Each parameterised run gets its own scratch folder, so the fixtures never see each
        // other's files.
        ScratchFolder folder;
    };

    TEST_P (RenderDamagedInput, RendersWhatTheFileHoldsOrFailsSayingWhy)
    {
        const auto& c = GetParam();
        // The input goes under in/ and the output under out/, so the output folder's snapshot
        // holds only what the tool writes.
        const auto input = (folder / "in").getChildFile (c.inputName);
        const auto output = folder / "out/out.wav";
        ASSERT_TRUE (input.getParentDirectory().createDirectory());
        ASSERT_TRUE (output.getParentDirectory().createDirectory());
        const auto expected = c.make (input);
        if (expected.status != 0)
        {
            // For expected failures the output already exists. The snapshot then catches a failing
            // run that deletes or overwrites it, as well as one that adds files.
            ASSERT_TRUE (output.replaceWithText ("an earlier render\n"));
        }
        const auto before = snapshotOf (output.getParentDirectory());

        // x1 quality and 32-bit float output are what let Expectation::audio be compared sample by
        // sample.
        const auto result = runRender ({ "--json", "--quality", "x1", "--bits", "32f", pathOf (input), pathOf (output) });

        // A wrong status stops the test here, before checks that assume the other branch.
        ASSERT_EQ (result.status, expected.status) << result.err;
        const std::string linePrefix = expected.status != 0 ? "krel-render: cannot " : "krel-render: warning: ";
        if (expected.messages.empty())
        {
            EXPECT_TRUE (result.err.empty()) << result.err;
        }
        else
        {
            // rfind from position 0 returns 0 only when stderr starts with the prefix.
            EXPECT_EQ (result.err.rfind (linePrefix, 0), 0u) << result.err;
            for (const auto& fragment : expected.messages)
                EXPECT_NE (result.err.find (fragment), std::string::npos) << fragment << " in: " << result.err;
            // Every message must name the input path as given on the command line.
            EXPECT_NE (result.err.find (pathOf (input)), std::string::npos) << "names the file: " << result.err;
            // Exactly one newline: one line, ending in a newline.
            EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1) << "one line: " << result.err;
        }

        // A failure must produce no JSON and leave out/ exactly as it was.
        if (expected.status != 0)
        {
            EXPECT_TRUE (result.out.empty()) << result.out;
            EXPECT_TRUE (snapshotOf (output.getParentDirectory()) == before) << "files were added, removed or changed";
            return;
        }

        const auto report = parseJson (result.out);
        ASSERT_TRUE (report.isObject()) << result.out;
        // The frame count reported is the frames held, e.g. 3000 for CutShort, not the count the
        // header claimed.
        EXPECT_EQ ((int64) report["frames"], (int64) expected.audio.getNumSamples());
        EXPECT_TRUE (report["input_truncated"].isBool()) << result.out;
        EXPECT_EQ ((bool) report["input_truncated"], expected.truncated) << result.out;
        EXPECT_EQ ((int64) report["non_finite_samples"], expected.nonFinite) << result.out;

        const auto written = readAudioFile (output);
        // The output is read back through the framework's reader, so it must be a file the
        // framework can open.
        ASSERT_TRUE (written.valid);
        EXPECT_EQ (written.sampleRate, (double) sampleRate);
        ASSERT_EQ (written.audio.getNumChannels(), expected.audio.getNumChannels());
        ASSERT_EQ (written.audio.getNumSamples(), expected.audio.getNumSamples());
        // ASSERT stops at the first mismatching sample, naming its channel and frame instead of
        // flooding the log.
        for (int k = 0; k < expected.audio.getNumChannels(); ++k)
            for (int i = 0; i < expected.audio.getNumSamples(); ++i)
                ASSERT_NEAR (written.audio.getSample (k, i), expected.audio.getSample (k, i), expected.tolerance)
                    << "channel " << k << ", frame " << i;
    }

    // Each case is named after its row, e.g.
    // Table/RenderDamagedInput.RendersWhatTheFileHoldsOrFailsSayingWhy/CutShort.
    INSTANTIATE_TEST_SUITE_P (Table, RenderDamagedInput, ::testing::ValuesIn (damagedInputs),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    // A loudness search reads an open-sized input several times from the start; a batch carries
    // each file's keys and goes on past a damaged file, each on its own thread.
    TEST (RenderDamagedInputBatch, EachFileKeepsItsFindingsAndTheDamagedOneFails)
    {
        // A directory as input with --out-dir makes a batch, with one report per file under
        // "files".
        ScratchFolder folder;
        ASSERT_TRUE ((folder / "in").createDirectory());
        // 96000 frames, which is two seconds.
        constexpr int length = 2 * sampleRate;   // long enough for an integrated loudness
        const auto audio = quiet (2, length);
        const auto samples = wav_bytes::integers (audio, 16);
        // Both sizes are left open, so the file must be read to its end on every pass of the
        // loudness search.
        writeBytes (folder / "in/open.wav", wav_bytes::file ({ wav_bytes::chunk ("fmt ", pcm16Format()),
                                                           wav_bytes::chunk ("data", samples, 0xffffffffu) }, 0xffffffffu));
        auto cut = wav_bytes::file ({ wav_bytes::chunk ("fmt ", pcm16Format()), wav_bytes::chunk ("data", samples) });
        // Removes half the sample bytes: 4 * 96000 / 2 = 192000 bytes. That leaves 48000 whole
        // frames, which is length / 2.
        cut.setSize (cut.getSize() - samples.getSize() / 2);
        writeBytes (folder / "in/cut.wav", cut);
        writeAudioFile (folder / "in/damaged.flac", audio, sampleRate, 16);
        MemoryBlock flac;
        (folder / "in/damaged.flac").loadFileAsData (flac);
        // Dropping the last 100 bytes leaves a FLAC whose header claims more samples than decode.
        flac.setSize (flac.getSize() - 100);
        writeBytes (folder / "in/damaged.flac", flac);

        // Two jobs at once. A shared reader state would mix up the open and cut files' findings.
        const auto result = runRender ({ "--json", "-j", "2", "--target-lufs", "-20", "--out-dir", pathOf (folder / "out"),
                                         pathOf (folder / "in") });
        // One damaged file makes the whole batch exit 1, yet the other two must still be rendered.
        EXPECT_EQ (result.status, 1) << result.err;
        // The cut file's warning must name its own path, since the jobs' stderr lines interleave.
        EXPECT_NE (result.err.find ("krel-render: warning: " + pathOf (folder / "in/cut.wav") + " is cut short"),
                   std::string::npos) << result.err;
        EXPECT_NE (result.err.find ("damaged FLAC"), std::string::npos) << result.err;

        const auto document = parseJson (result.out);
        ASSERT_TRUE (document["files"].isArray()) << result.out;
        std::map<String, var> byName;
        // Reports are keyed by file name only, since the input paths are absolute.
        for (const auto& f : *document["files"].getArray())
            byName[File (f["input"].toString()).getFileName()] = f;
        // The damaged file still gets an entry, carrying its error.
        ASSERT_EQ (byName.size(), 3u) << result.out;

        EXPECT_TRUE (byName["damaged.flac"].hasProperty ("error")) << result.out;
        // A failed file leaves nothing behind in the output folder.
        EXPECT_FALSE ((folder / "out/damaged.flac").exists());

        // The open-sized file renders in full and untruncated. The cut one renders its 48000 held
        // frames and is flagged truncated.
        for (const auto& [name, truncated, held] : { std::tuple<const char*, bool, int> { "open.wav", false, length },
                                                     std::tuple<const char*, bool, int> { "cut.wav", true, length / 2 } })
        {
            const auto& report = byName[name];
            EXPECT_EQ ((bool) report["input_truncated"], truncated) << name;
            EXPECT_EQ ((int64) report["non_finite_samples"], 0) << name;
            EXPECT_EQ ((int64) report["frames"], held) << name;
            // Both outputs must reach the -20 LUFS target within 0.1, so a truncated input is
            // still normalised on the audio it holds.
            EXPECT_NEAR ((double) report["output_integrated_lufs"], -20.0, 0.1) << name;
            // Each output keeps its input's file name in out/ and holds exactly the frames
            // reported.
            EXPECT_EQ (readAudioFile (folder.get().getChildFile ("out").getChildFile (name)).audio.getNumSamples(), held) << name;
        }
    }
}
} // namespace krel
