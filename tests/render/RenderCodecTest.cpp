// Lossy codecs, as a user's script runs the tool: --codec-safe keeps every codec's decode under the
// ceiling (also when the ffmpeg program encodes and decodes the files on its own), lossy outputs carry
// their codec, rate, bitrate and tags, lossy inputs decode at their own rate and length, --analyze
// reads files as a player would, and bad options or damaged inputs write nothing.
#include "ceiling/CeilingMaterial.h"
#include "render/AudioFixtures.h"
#include "render/ExternalPrograms.h"
#include "render/ToolRunner.h"
#include "support/Bs1770TruePeakMeter.h"
#include "support/Ebur128Loudness.h"

#include <gtest/gtest.h>

#include <iostream>

namespace krel
{
using namespace juce;

namespace
{
    //==============================================================================
    // The ffmpeg and ffprobe programs stand for a listener's player: they share the codec libraries
    // with the tool but none of its code.

    // The file as ffmpeg decodes it, at the file's own rate, in float; next to it as NAME.decoded.wav.
    AudioFileContents decodedByFfmpeg (const File& file)
    {
        const auto decoded = file.getSiblingFile (file.getFileName() + ".decoded.wav");
        ffmpeg ({ "-i", file.getFullPathName(), "-map_metadata", "-1", "-c:a", "pcm_f32le", decoded.getFullPathName() });
        return readAudioFile (decoded);
    }

    var probe (const File& file)
    {
        const auto result = runProgram ({ "ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json",
                                          file.getFullPathName() });
        EXPECT_EQ (result.status, 0) << result.output;
        return parseJson (result.output);
    }

    // The length a player plays: ffmpeg's decode, except for AAC in MP4, where this ffmpeg program
    // cuts the encoder's delay but not its padding at the end; the container's duration says where
    // the audio ends.
    int64 playedFrames (const File& file, const AudioFileContents& decodedByFfmpeg)
    {
        if (file.hasFileExtension ("m4a"))
            return probe (file)["streams"][0]["duration_ts"];
        return decodedByFfmpeg.audio.getNumSamples();
    }

    double bs1770Db (const AudioFileContents& file)   { return bs1770_true_peak::truePeakDb (toDouble (file.audio)); }

    //==============================================================================
    struct Codec
    {
        const char* name;        // as --codec-check and the report name it
        int kbps;
        const char* extension;
        const char* encoder;     // ffmpeg's, the library the tool uses for it
    };

    std::string checkArgument (const Codec& c)   { return std::string (c.name) + ":" + std::to_string (c.kbps); }

    const Codec tableCodecs[] {
        { "mp3", 128, "mp3", "libmp3lame" },  { "mp3", 320, "mp3", "libmp3lame" },
        { "aac", 128, "m4a", "aac" },         { "aac", 256, "m4a", "aac" },
        { "opus", 96, "opus", "libopus" },    { "opus", 160, "opus", "libopus" },
        { "vorbis", 160, "ogg", "libvorbis" },
    };

    // The rendered file encoded by ffmpeg itself at the codec's bitrate, then decoded. Opus takes only
    // 48 kHz: the file is brought there with the same SoX resampler the tool uses (ffmpeg's default
    // one gives Opus another signal, whose decode at low bitrates may differ by tenths of a dB).
    AudioFileContents encodedAndDecodedByFfmpeg (const File& rendered, const Codec& codec)
    {
        const auto encoded = rendered.getSiblingFile (rendered.getFileNameWithoutExtension() + ".ffmpeg." + codec.extension);
        StringArray arguments { "-i", rendered.getFullPathName() };
        if (codec.encoder == std::string ("libopus"))
            arguments.addArray (StringArray { "-af", "aresample=48000:resampler=soxr:precision=28" });
        arguments.addArray (StringArray { "-c:a", codec.encoder, "-b:a", String (codec.kbps) + "k", encoded.getFullPathName() });
        ffmpeg (arguments);
        return decodedByFfmpeg (encoded);
    }

    // The codec_checks entry for this codec, void when there is none.
    var checkFor (const var& report, const Codec& codec)
    {
        if (auto* checks = report["codec_checks"].getArray())
            for (const auto& entry : *checks)
                if (entry["codec"].toString() == codec.name && (int) entry["bitrate_kbps"] == codec.kbps)
                    return entry;
        return {};
    }

    // The ffmpeg encoder run with its own settings (the tool's frame alignment, resampler for Opus and
    // encoder options may differ) is held to a wider margin than the tool's own decode.
    constexpr double ownEncodeMarginDb = 0.15;
    constexpr double decodeMarginDb = 0.05;

    // The file as ffmpeg decodes it while ignoring the container's gapless trimming (priming and
    // padding kept), as some players do.
    AudioFileContents untrimmedByFfmpeg (const File& file)
    {
        const auto decoded = file.getSiblingFile (file.getFileName() + ".untrimmed.wav");
        ffmpeg ({ "-flags2", "+skip_manual", "-i", file.getFullPathName(), "-map_metadata", "-1", "-c:a", "pcm_f32le",
                  decoded.getFullPathName() });
        return readAudioFile (decoded);
    }

    // FFmpeg's own loudness filter's true peak of the file (its 192 kHz upsampling), dBTP: the
    // largest of its per-frame readings, which it gives to a thousandth of full scale.
    double ffmpegTruePeakDb (const File& file)
    {
        const auto result = runProgram ({ "ffmpeg", "-nostdin", "-i", file.getFullPathName(), "-af",
                                          "ebur128=peak=true:metadata=1,ametadata=mode=print", "-f", "null", "-" });
        EXPECT_EQ (result.status, 0) << result.output;
        double peak = 0.0;
        int readings = 0;
        for (const auto& line : StringArray::fromLines (String (result.output)))
            if (line.contains ("lavfi.r128.true_peaks_ch"))
            {
                peak = std::max (peak, line.fromLastOccurrenceOf ("=", false, false).getDoubleValue());
                ++readings;
            }
        EXPECT_GT (readings, 0) << "no true-peak readings from ffmpeg's ebur128 filter";
        return peak > 0.0 ? 20.0 * std::log10 (peak) : -100.0;
    }

    // Integrated loudness of a lossy file as ffmpeg decodes it, by libebur128.
    double decodedLoudness (const File& file)
    {
        const auto decoded = decodedByFfmpeg (file);
        const auto loudness = measureLoudness (decoded.audio, decoded.sampleRate).integratedLufs;
        EXPECT_TRUE (loudness.has_value());
        return loudness.value_or (0.0);
    }

    //==============================================================================
    // The target table: each codec and bitrate at both ceilings, on songs driven 6 dB over full scale
    // so the clipper works hard, and on pink noise with a sine driven 8 dB (dense, noise-like
    // material where a codec's peaks are hardest to read). Each codec meets at least two songs.
    struct SafeCase
    {
        Codec codec;
        double ceilingDb;
        int material;    // 0 metal_madness, 1 armygeddon, 2 battle_epic, 3 brainsukker; noiseMaterial
    };

    constexpr int noiseMaterial = -1;

    std::string nameOf (const SafeCase& c)
    {
        return std::string (c.codec.name) + std::to_string (c.codec.kbps) + (c.ceilingDb == -1.0 ? "_Minus1dB_" : "_Minus0_1dB_")
               + (c.material == noiseMaterial ? std::string ("pink_noise_and_sine") : ceilingMaterials()[(size_t) c.material].name);
    }

    void PrintTo (const SafeCase& c, std::ostream* os)   { *os << nameOf (c); }

    std::vector<SafeCase> safeCases()
    {
        const int songAtMinus1[] { 0, 1, 2, 1, 0, 1, 2 };      // in the order of tableCodecs
        const int songAtMinus0_1[] { 3, 0, 2, 2, 3, 0, 3 };
        std::vector<SafeCase> cases;
        for (size_t i = 0; i < std::size (tableCodecs); ++i)
        {
            cases.push_back ({ tableCodecs[i], -1.0, songAtMinus1[i] });
            cases.push_back ({ tableCodecs[i], -0.1, songAtMinus0_1[i] });
        }
        for (const auto& codec : { Codec { "aac", 128, "m4a", "aac" }, Codec { "mp3", 128, "mp3", "libmp3lame" },
                                   Codec { "opus", 64, "opus", "libopus" } })
            for (const double ceiling : { -1.0, -0.1 })
                cases.push_back ({ codec, ceiling, noiseMaterial });
        return cases;
    }

    AudioBuffer<float> safeCaseInput (const SafeCase& c)
    {
        return c.material == noiseMaterial ? pinkNoiseAndSine (44100.0, 4.0, 8.0) : materialAt (c.material, 44100.0, 6.0);
    }

    class RenderCodecSafe : public ::testing::TestWithParam<SafeCase> {};

    TEST_P (RenderCodecSafe, EveryDecodeStaysUnderTheCeiling)
    {
        const auto& c = GetParam();
        const auto ceiling = std::to_string (c.ceilingDb);
        ScratchFolder folder;
        writeAudioFile (folder / "in.wav", safeCaseInput (c), 44100.0, 32);
        const auto in = pathOf (folder / "in.wav");

        // Into the lossy file itself. Whatever ffmpeg makes of the file written (trimmed as a player
        // trims it, or whole), no meter reads it over the ceiling, and the report reads it no lower
        // than any of them.
        const auto lossyFile = folder / (std::string ("out.") + c.codec.extension).c_str();
        const auto lossy = runRender ({ "--json", "--ceiling", ceiling, "--bitrate", std::to_string (c.codec.kbps), "--codec-safe",
                                        in, pathOf (lossyFile) });
        ASSERT_EQ (lossy.status, 0) << lossy.err;
        const auto lossyReport = parseJson (lossy.out);
        EXPECT_EQ (lossyReport["output_codec"].toString(), c.codec.name) << lossy.out;
        EXPECT_EQ ((int) lossyReport["output_bitrate_kbps"], c.codec.kbps) << lossy.out;
        const auto rateWritten = lossyReport.hasProperty ("output_sample_rate") ? lossyReport["output_sample_rate"]
                                                                                 : lossyReport["sample_rate"];
        EXPECT_EQ ((int) rateWritten, c.codec.name == std::string ("opus") ? 48000 : 44100) << lossy.out;
        const auto ownCheck = checkFor (lossyReport, c.codec);
        ASSERT_TRUE (ownCheck.isObject()) << lossy.out;
        EXPECT_TRUE ((bool) ownCheck["output_file"]) << lossy.out;
        const double reported = ownCheck["true_peak_dbtp"];
        EXPECT_LE (reported, c.ceilingDb + 0.001) << lossy.out;
        EXPECT_LE ((double) lossyReport["output_true_peak_dbtp"], reported + 0.001) << lossy.out;

        const auto trimmed = decodedByFfmpeg (lossyFile);
        const auto untrimmed = untrimmedByFfmpeg (lossyFile);
        ASSERT_TRUE (trimmed.valid && untrimmed.valid);
        EXPECT_GT (untrimmed.audio.getNumSamples(), trimmed.audio.getNumSamples());
        const double readings[] { referenceTruePeakDb (trimmed.audio), bs1770Db (trimmed), referenceTruePeakDb (untrimmed.audio),
                                  bs1770Db (untrimmed), ffmpegTruePeakDb (lossyFile) };
        const char* meters[] { "ideal, trimmed", "BS.1770-4, trimmed", "ideal, untrimmed", "BS.1770-4, untrimmed", "ffmpeg ebur128" };
        for (size_t m = 0; m < std::size (readings); ++m)
        {
            EXPECT_LE (readings[m], c.ceilingDb + decodeMarginDb) << meters[m];
            EXPECT_GE (reported, readings[m] - decodeMarginDb) << meters[m] << ": the report reads low";
        }

        // The same render into the same codec without correction: the loudness the correction costs,
        // both decoded by ffmpeg and measured by libebur128.
        const auto plainFile = folder / (std::string ("plain.") + c.codec.extension).c_str();
        const auto plain = runRender ({ "--json", "--ceiling", ceiling, "--bitrate", std::to_string (c.codec.kbps), in, pathOf (plainFile) });
        ASSERT_EQ (plain.status, 0) << plain.err;
        const double plainOver = checkFor (parseJson (plain.out), c.codec)["over_ceiling_db"];
        // The codec answers a change unevenly, so a corrected file may even decode a little louder; it
        // never costs more than lowering everything by the plain render's overshoot would.
        const double cost = decodedLoudness (plainFile) - decodedLoudness (lossyFile);
        EXPECT_GE (cost, -0.2);
        EXPECT_LE (cost, std::max (0.0, plainOver) + 0.1);
        RecordProperty ("codec_safe_cost_lu", String (cost, 3).toStdString());
        const auto& correction = lossyReport["codec_correction"];
        std::cout << "codec-safe cost: " << nameOf (c) << " " << String (cost, 3) << " LU (plain over " << String (plainOver, 2)
                  << " dB; " << (int) correction["places"] << " places, at most " << (double) correction["largest_reduction_db"]
                  << " dB; effective ceiling " << (double) lossyReport["effective_ceiling_db"] << " dB)" << std::endl;
        if (plainOver <= 0.0)
        {
            EXPECT_EQ ((int) correction["places"], 0) << "lowered where nothing was over";
        }

        // Checked only, into a lossless file: it holds the ceiling itself, and ffmpeg's own encode of
        // it decodes under the ceiling too.
        const auto safe = runRender ({ "--json", "--bits", "32f", "--ceiling", ceiling, "--codec-check", checkArgument (c.codec),
                                       "--codec-safe", in, pathOf (folder / "safe.wav") });
        ASSERT_EQ (safe.status, 0) << safe.err;
        const auto safeReport = parseJson (safe.out);
        const auto safeCheck = checkFor (safeReport, c.codec);
        ASSERT_TRUE (safeCheck.isObject()) << safe.out;
        EXPECT_EQ (safeReport["codec_checks"].size(), 1) << safe.out;
        EXPECT_FALSE ((bool) safeCheck["output_file"]);
        EXPECT_TRUE (safeReport["output_codec"].isVoid()) << safe.out;
        EXPECT_NEAR ((double) safeReport["ceiling_db"], c.ceilingDb, 1e-9);
        EXPECT_LE ((double) safeCheck["true_peak_dbtp"], c.ceilingDb + 0.001);
        EXPECT_NEAR ((double) safeCheck["over_ceiling_db"], (double) safeCheck["true_peak_dbtp"] - c.ceilingDb, 0.011);
        const double effective = safeReport["effective_ceiling_db"];
        EXPECT_LE (effective, c.ceilingDb + 1e-9);
        EXPECT_GE (effective, c.ceilingDb - 6.0 - 1e-9);

        const auto master = readAudioFile (folder / "safe.wav");
        ASSERT_TRUE (master.valid);
        EXPECT_LE (bs1770Db (master), effective + 0.01);
        EXPECT_LE (referenceTruePeakDb (master.audio), effective + 0.05);

        const auto own = encodedAndDecodedByFfmpeg (folder / "safe.wav", c.codec);
        ASSERT_TRUE (own.valid);
        const double ownPeak = bs1770Db (own);
        std::cout << "own encode: " << nameOf (c) << " effective " << effective << " tool decode "
                  << (double) safeCheck["true_peak_dbtp"] << " ffmpeg decode " << ownPeak << " ideal "
                  << referenceTruePeakDb (own.audio) << std::endl;
        EXPECT_LE (ownPeak, c.ceilingDb + ownEncodeMarginDb);
    }

    INSTANTIATE_TEST_SUITE_P (Table, RenderCodecSafe, ::testing::ValuesIn (safeCases()),
                              [] (const auto& testInfo) { return nameOf (testInfo.param); });

    //==============================================================================
    // A tagged input into each lossy type: the container holds that codec at its rate and about the
    // bitrate asked, and the five tags.
    struct ContainerCase
    {
        const char* name;
        Codec codec;
        int sampleRate;
    };

    void PrintTo (const ContainerCase& c, std::ostream* os)   { *os << c.name; }

    const ContainerCase containerCases[] {
        { "Mp3", { "mp3", 192, "mp3", "libmp3lame" }, 44100 },
        { "Aac", { "aac", 128, "m4a", "aac" }, 44100 },
        { "Opus", { "opus", 96, "opus", "libopus" }, 48000 },
        { "Vorbis", { "vorbis", 128, "ogg", "libvorbis" }, 44100 },
    };

    const std::pair<const char*, const char*> inputTags[] {
        { "title", "Überschrift — Prüfung" }, { "artist", "Künstlerin Zwei" }, { "album", "Album 1" },
        { "track", "3/12" }, { "date", "2024" },
    };

    // Format and stream tags together, keys in lower case (Ogg files keep theirs in the stream).
    std::map<String, String> tagsOf (const var& probed)
    {
        std::map<String, String> tags;
        for (const auto* holder : { &probed["format"]["tags"], &probed["streams"][0]["tags"] })
            if (auto* object = holder->getDynamicObject())
                for (const auto& property : object->getProperties())
                    tags[property.name.toString().toLowerCase()] = property.value.toString();
        return tags;
    }

    class RenderLossyOutput : public ::testing::TestWithParam<ContainerCase> {};

    // From a FLAC (Vorbis comments) and from an MP3 (ID3).
    TEST_P (RenderLossyOutput, HoldsTheCodecItsRateBitrateAndTags)
    {
        const auto& c = GetParam();
        ScratchFolder folder;
        writeAudioFile (folder / "plain.flac", materialAt (1, 44100.0), 44100.0, 16);

        for (const char* inputType : { "flac", "mp3" })
        {
            SCOPED_TRACE (std::string ("from ") + inputType);
            const auto inFile = folder / (std::string ("in.") + inputType).c_str();
            StringArray tagging { "-i", pathOf (folder / "plain.flac") };
            tagging.addArray (inputType == std::string ("flac") ? StringArray { "-c", "copy" }
                                                                : StringArray { "-c:a", "libmp3lame", "-b:a", "192k" });
            for (const auto& [key, value] : inputTags)
                tagging.addArray (StringArray { "-metadata", String (key) + "=" + String (CharPointer_UTF8 (value)) });
            tagging.add (pathOf (inFile));
            ffmpeg (tagging);
            ASSERT_EQ (tagsOf (probe (inFile))["title"], String (CharPointer_UTF8 (inputTags[0].second)));

            const auto outFile = folder / (std::string ("out-") + inputType + "." + c.codec.extension).c_str();
            const auto result = runRender ({ "--bitrate", std::to_string (c.codec.kbps), pathOf (inFile), pathOf (outFile) });
            ASSERT_EQ (result.status, 0) << result.err;
            EXPECT_NE (result.out.find ("codec check:"), std::string::npos) << result.out;

            const auto probed = probe (outFile);
            ASSERT_EQ (probed["streams"].size(), 1) << JSON::toString (probed);
            const auto& stream = probed["streams"][0];
            EXPECT_EQ (stream["codec_name"].toString(), c.codec.name);
            EXPECT_EQ (stream["sample_rate"].toString().getIntValue(), c.sampleRate);
            EXPECT_EQ ((int) stream["channels"], 2);

            // The whole file's rate over 3 s: container and headers add up to 10 % (Vorbis's setup header).
            const double kbps = probed["format"]["bit_rate"].toString().getDoubleValue() / 1000.0;
            EXPECT_NEAR (kbps, c.codec.kbps, 0.15 * c.codec.kbps);

            const auto tags = tagsOf (probed);
            for (const auto& [key, value] : inputTags)
            {
                const auto found = tags.find (key);
                EXPECT_TRUE (found != tags.end() && found->second == String (CharPointer_UTF8 (value)))
                    << key << " is not carried: " << JSON::toString (probed["format"]) << JSON::toString (stream["tags"]);
            }
        }
    }

    INSTANTIATE_TEST_SUITE_P (Table, RenderLossyOutput, ::testing::ValuesIn (containerCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    //==============================================================================
    // A lossy input is decoded at its own rate and to the length a player plays (encoder delay and
    // padding removed).
    class RenderLossyInput : public ::testing::TestWithParam<ContainerCase> {};

    TEST_P (RenderLossyInput, KeepsTheDecodedLengthAndRate)
    {
        const auto& c = GetParam();
        ScratchFolder folder;
        writeAudioFile (folder / "source.wav", materialAt (2, 44100.0), 44100.0, 24);
        const auto inFile = folder / (std::string ("in.") + c.codec.extension).c_str();
        ffmpeg ({ "-i", pathOf (folder / "source.wav"), "-c:a", c.codec.encoder, "-b:a", String (c.codec.kbps) + "k", pathOf (inFile) });

        const auto result = runRender ({ "--bits", "32f", pathOf (inFile), pathOf (folder / "out.wav") });
        ASSERT_EQ (result.status, 0) << result.err;

        const auto reference = decodedByFfmpeg (inFile);
        const auto output = readAudioFile (folder / "out.wav");
        ASSERT_TRUE (reference.valid && output.valid);
        EXPECT_EQ (output.sampleRate, (double) c.sampleRate);
        EXPECT_EQ (reference.sampleRate, (double) c.sampleRate);
        EXPECT_EQ (output.audio.getNumChannels(), 2);
        EXPECT_EQ ((int64) output.audio.getNumSamples(), playedFrames (inFile, reference));
    }

    INSTANTIATE_TEST_SUITE_P (Table, RenderLossyInput, ::testing::ValuesIn (containerCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    //==============================================================================
    // Refused: each exits with its status and leaves the folder as it was (hidden files too).
    enum class Source { wav, damagedMp3 };

    struct RefusalCase
    {
        const char* name;
        Source source;
        std::vector<std::string> options;
        const char* output;        // nullptr: --analyze, no output named
        int status;
        const char* message;       // in stderr
    };

    void PrintTo (const RefusalCase& c, std::ostream* os)   { *os << c.name; }

    const RefusalCase refusalCases[] {
        // The damage starts half-way through the 3 s file; the message gives where.
        { "DamagedMp3",                  Source::damagedMp3,   {},                                "out.wav",  1, "0:01." },
        { "DamagedMp3IntoMp3",           Source::damagedMp3,   {},                                "out.mp3",  1, "0:01." },
        { "Mp3BitrateOutOfRange",        Source::wav,          { "--bitrate", "1000" },           "out.mp3",  2, "1000" },
        { "BitsWithOpus",                Source::wav,          { "--bits", "24" },                "out.opus", 2, "--bits" },
        { "BitrateWithWav",              Source::wav,          { "--bitrate", "128" },            "out.wav",  2, "--bitrate" },
        { "CodecSafeWithNothingToCheck", Source::wav,          { "--codec-safe" },                "out.wav",  2, "--codec-safe" },
        { "CodecCheckBitrateNotANumber", Source::wav,          { "--codec-check", "mp3:abc" },    "out.wav",  2, "mp3:abc" },
        { "CodecCheckLosslessCodec",     Source::wav,          { "--codec-check", "flac:320" },   "out.wav",  2, "flac:320" },
        // A zero would otherwise read as the default bitrate.
        { "CodecCheckZeroBitrate",       Source::wav,          { "--codec-check", "aac:256,mp3:0" }, "out.wav", 2, "\"mp3:0\" is 0 kbit/s" },
        { "DeliverZeroBitrate",          Source::wav,          { "--deliver", "flac,opus:00", "--out-dir", "d" }, nullptr, 2, "\"opus:00\" is 0 kbit/s" },
        // --bitrate takes digits only, whatever else reads as a whole number.
        { "BitrateWithAnExponent",       Source::wav,          { "--bitrate", "1e3" },            "out.mp3",  2, "expects a whole number of kbit/s, not '1e3'" },
        { "BitrateWithAFraction",        Source::wav,          { "--bitrate", "320.5" },          "out.mp3",  2, "expects a whole number of kbit/s, not '320.5'" },
        { "BitrateWithATrailingZero",    Source::wav,          { "--bitrate", "320.0" },          "out.mp3",  2, "expects a whole number of kbit/s, not '320.0'" },
        { "BitrateOfZero",               Source::wav,          { "--bitrate", "0" },              "out.mp3",  2, "expects a whole number of kbit/s, not '0'" },
        { "AnalyzeWithBitrate",          Source::wav,          { "--analyze", "--bitrate", "128" }, nullptr,  2, "--analyze" },
        { "AnalyzeWithCodecSafe",        Source::wav,          { "--analyze", "--codec-safe", "--codec-check", "mp3" }, nullptr, 2, "--analyze" },
        { "DeliverWithoutOutDir",        Source::wav,          { "--deliver", "flac,mp3" },       "out.wav",  2, "--out-dir" },
        { "DeliverWithFormat",           Source::wav,          { "--deliver", "flac,mp3", "--format", "wav", "--out-dir", "d" }, nullptr, 2, "--format" },
        { "DeliverWithBitrate",          Source::wav,          { "--deliver", "flac,mp3", "--bitrate", "128", "--out-dir", "d" }, nullptr, 2, "--bitrate" },
        { "DeliverTypeTwice",            Source::wav,          { "--deliver", "mp3:320,mp3:128", "--out-dir", "d" }, nullptr, 2, "twice" },
        { "DeliverUnknownType",          Source::wav,          { "--deliver", "flac,wma", "--out-dir", "d" }, nullptr, 2, "wma" },
    };

    // An MP3 of a song, 2000 bytes in its middle overwritten (a file cut short is rendered: see
    // RenderInputReadingTest).
    File makeMp3 (const ScratchFolder& folder)
    {
        writeAudioFile (folder / "source.wav", materialAt (0, 44100.0), 44100.0, 16);
        ffmpeg ({ "-i", pathOf (folder / "source.wav"), "-c:a", "libmp3lame", "-b:a", "128k", pathOf (folder / "in.mp3") });
        (folder / "source.wav").deleteFile();

        MemoryBlock bytes;
        (folder / "in.mp3").loadFileAsData (bytes);
        const auto middle = bytes.getSize() / 2;
        Random random (7);
        for (size_t i = middle; i < middle + 2000; ++i)
            bytes[i] = (char) random.nextInt (256);
        (folder / "in.mp3").replaceWithData (bytes.getData(), bytes.getSize());
        return folder / "in.mp3";
    }

    class RenderCodecRefusal : public ::testing::TestWithParam<RefusalCase> {};

    TEST_P (RenderCodecRefusal, ExitsWithItsStatusAndWritesNothing)
    {
        const auto& c = GetParam();
        ScratchFolder folder;
        File input = folder / "in.wav";
        if (c.source == Source::wav)
            writeAudioFile (input, materialAt (1, 44100.0), 44100.0, 24);
        else
            input = makeMp3 (folder);
        const auto before = snapshotOf (folder.get());

        auto args = c.options;
        args.push_back (pathOf (input));
        if (c.output != nullptr)
            args.push_back (pathOf (folder / c.output));
        const auto result = runRender (args);

        EXPECT_EQ (result.status, c.status) << result.err;
        EXPECT_NE (result.err.find (c.message), std::string::npos) << result.err;
        if (c.source != Source::wav)
        {
            EXPECT_NE (result.err.find ("in.mp3"), std::string::npos) << result.err;
        }
        EXPECT_TRUE (snapshotOf (folder.get()) == before) << "files were added, removed or changed";
    }

    INSTANTIATE_TEST_SUITE_P (Table, RenderCodecRefusal, ::testing::ValuesIn (refusalCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    //==============================================================================
    // FFmpeg's AAC encoder on the electronic excerpt clipped hard decodes about 5.5 dB over a -1 dB
    // ceiling, and still about 2 dB over with the whole ceiling 6 dB lower; lowered around its overs
    // as well, it holds.
    TEST (RenderCodecSafeHard, HoldsWhereLoweringTheWholeCeilingCouldNot)
    {
        ScratchFolder folder;
        writeAudioFile (folder / "in.wav", materialAt (3, 44100.0, 6.0), 44100.0, 32);
        const auto result = runRender ({ "--json", "--ceiling", "-1", "--codec-check", "mp3:320,aac:256", "--codec-safe",
                                         pathOf (folder / "in.wav"), pathOf (folder / "out.wav") });
        ASSERT_EQ (result.status, 0) << result.err;
        const auto report = parseJson (result.out);
        ASSERT_EQ (report["codec_checks"].size(), 2) << result.out;
        for (const auto& check : *report["codec_checks"].getArray())
            EXPECT_LE ((double) check["true_peak_dbtp"], -1.0 + 0.001) << result.out;
        EXPECT_GT ((int) report["codec_correction"]["places"], 0) << result.out;
        EXPECT_GE ((double) report["effective_ceiling_db"], -7.0 - 1e-9);
        EXPECT_LE (bs1770Db (encodedAndDecodedByFfmpeg (folder / "out.wav", tableCodecs[3])), -1.0 + ownEncodeMarginDb);
    }

    //==============================================================================
    // The text report says whether --codec-safe had to lower the whole ceiling or held it where asked.
    struct CeilingLineCase
    {
        const char* name;
        bool hardClipped;            // the electronic excerpt 6 dB up, else quiet tones
        const char* codecs;
        const char* expected, * absent;
    };

    void PrintTo (const CeilingLineCase& c, std::ostream* os)   { *os << c.name; }

    const CeilingLineCase ceilingLineCases[] {
        { "NothingOver",  false, "mp3:320",
          "effective ceiling: -1.00 dB (held at the ceiling asked for: every codec checked decodes under it)", "lowered" },
        { "WholeCeilingLowered", true, "mp3:320,aac:256",
          " dB (asked for -1.00 dB; lowered so that every codec checked decodes under it)", "held at" },
    };

    class RenderCodecSafeCeilingLine : public ::testing::TestWithParam<CeilingLineCase> {};

    TEST_P (RenderCodecSafeCeilingLine, SaysHeldOrLoweredAsItWas)
    {
        const auto& c = GetParam();
        ScratchFolder folder;
        writeAudioFile (folder / "in.wav", c.hardClipped ? materialAt (3, 44100.0, 6.0) : makeQuietSignal (2, 44100, 44100.0), 44100.0, 32);
        const auto result = runRender ({ "--ceiling", "-1", "--codec-check", c.codecs, "--codec-safe",
                                         pathOf (folder / "in.wav"), pathOf (folder / "out.wav") });
        ASSERT_EQ (result.status, 0) << result.err;
        const auto lines = StringArray::fromLines (result.out);
        StringArray ceilingLines;
        for (const auto& line : lines)
            if (line.startsWith ("effective ceiling: "))
                ceilingLines.add (line);
        ASSERT_EQ (ceilingLines.size(), 1) << result.out;
        EXPECT_TRUE (ceilingLines[0].contains (c.expected)) << ceilingLines[0];
        EXPECT_FALSE (ceilingLines[0].contains (c.absent)) << ceilingLines[0];
        if (c.hardClipped)
        {
            EXPECT_LT (ceilingLines[0].fromFirstOccurrenceOf ("effective ceiling: ", false, false).getDoubleValue(), -1.0) << ceilingLines[0];
        }
    }

    INSTANTIATE_TEST_SUITE_P (Table, RenderCodecSafeCeilingLine, ::testing::ValuesIn (ceilingLineCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    //==============================================================================
    // With --target-lufs the loudness and every codec's ceiling both hold; with --album one drive
    // serves every song, each corrected for the codecs on its own.
    TEST (RenderCodecSafeTarget, ReachesTheLoudnessWithEveryCodecUnderTheCeiling)
    {
        ScratchFolder folder;
        writeAudioFile (folder / "in.wav", materialAt (1, 44100.0), 44100.0, 24);
        const auto result = runRender ({ "--json", "--bits", "32f", "--ceiling", "-1", "--target-lufs", "-9", "--codec-safe",
                                         "--codec-check", "opus:160,mp3:128", pathOf (folder / "in.wav"), pathOf (folder / "out.wav") });
        ASSERT_EQ (result.status, 0) << result.err;
        const auto report = parseJson (result.out);
        ASSERT_EQ (report["codec_checks"].size(), 2) << result.out;
        for (const auto& codec : { tableCodecs[5], tableCodecs[0] })
        {
            EXPECT_LE ((double) checkFor (report, codec)["true_peak_dbtp"], -1.0 + decodeMarginDb) << codec.name;
            const auto own = encodedAndDecodedByFfmpeg (folder / "out.wav", codec);
            EXPECT_LE (bs1770Db (own), -1.0 + ownEncodeMarginDb) << codec.name;
        }

        const auto output = readAudioFile (folder / "out.wav");
        ASSERT_TRUE (output.valid);
        const auto loudness = measureLoudness (output.audio, 44100.0).integratedLufs;
        ASSERT_TRUE (loudness.has_value());
        EXPECT_NEAR (*loudness, -9.0, 0.1);
        EXPECT_LE (bs1770Db (output), (double) report["effective_ceiling_db"] + 0.01);
        EXPECT_GT ((int) report["codec_correction"]["places"], 0) << "nothing corrected: the case tests nothing";
    }

    TEST (RenderCodecSafeTarget, AnAlbumSharesOneDriveAndCorrectsEachFile)
    {
        ScratchFolder folder;
        writeAudioFile (folder / "rock.wav", materialAt (1, 44100.0), 44100.0, 24);
        writeAudioFile (folder / "orchestral.wav", materialAt (2, 44100.0), 44100.0, 24);
        const auto result = runRender ({ "--json", "--ceiling", "-1", "--target-lufs", "-10", "--album", "--codec-safe",
                                         "--codec-check", "aac:128", "--out-dir", pathOf (folder / "out"),
                                         pathOf (folder / "rock.wav"), pathOf (folder / "orchestral.wav") });
        ASSERT_EQ (result.status, 0) << result.err;
        const auto report = parseJson (result.out);
        ASSERT_EQ (report["files"].size(), 2) << result.out;

        std::vector<AudioFileContents> outputs;
        const double effective = report["files"][0]["effective_ceiling_db"];
        EXPECT_LE (effective, -1.0);
        EXPECT_GE (effective, -7.0);
        for (const auto& file : *report["files"].getArray())
        {
            EXPECT_EQ ((double) file["effective_ceiling_db"], effective) << result.out;
            EXPECT_NEAR ((double) file["drive_db"], (double) report["summary"]["album_drive_db"], 1e-9) << result.out;
            EXPECT_TRUE (file["codec_correction"].isObject()) << result.out;
            EXPECT_LE ((double) checkFor (file, tableCodecs[2])["true_peak_dbtp"], -1.0 + decodeMarginDb) << result.out;
            const File written (file["output"].toString());
            EXPECT_LE (bs1770Db (encodedAndDecodedByFfmpeg (written, tableCodecs[2])), -1.0 + ownEncodeMarginDb) << pathOf (written);
            outputs.push_back (readAudioFile (written));
            ASSERT_TRUE (outputs.back().valid);
        }
        const auto joint = jointIntegratedLufs ({ &outputs[0].audio, &outputs[1].audio }, 44100.0);
        ASSERT_TRUE (joint.has_value());
        EXPECT_NEAR (*joint, -10.0, 0.1);
    }

    //==============================================================================
    // --analyze reads a lossy file as ffmpeg decodes it, and writes nothing.
    TEST (RenderAnalyzeLossy, MeasuresWhatFfmpegDecodes)
    {
        ScratchFolder folder, decodes;
        writeAudioFile (folder / "in.wav", materialAt (3, 44100.0, 6.0), 44100.0, 24);
        ASSERT_EQ (runRender ({ "--bitrate", "128", pathOf (folder / "in.wav"), pathOf (folder / "song.m4a") }).status, 0);
        const auto before = snapshotOf (folder.get());

        const auto result = runRender ({ "--analyze", "--json", "--codec-check", "mp3:320", pathOf (folder / "song.m4a") });
        ASSERT_EQ (result.status, 0) << result.err;
        EXPECT_TRUE (snapshotOf (folder.get()) == before) << "--analyze wrote or changed files";

        const auto report = parseJson (result.out);
        ASSERT_TRUE (report.isObject()) << result.out;
        (folder / "song.m4a").copyFileTo (decodes / "song.m4a");
        const auto decoded = decodedByFfmpeg (decodes / "song.m4a");
        ASSERT_TRUE (decoded.valid);

        EXPECT_EQ (report["input"].toString(), (folder / "song.m4a").getFullPathName());
        EXPECT_EQ (report["codec"].toString(), "aac");
        EXPECT_EQ ((int) report["sample_rate"], 44100);
        EXPECT_EQ ((int) report["channels"], 2);
        EXPECT_EQ ((int64) report["frames"], playedFrames (decodes / "song.m4a", decoded));
        EXPECT_NEAR ((double) report["true_peak_dbtp"], bs1770Db (decoded), 0.02);
        const auto loudness = measureLoudness (decoded.audio, decoded.sampleRate);
        ASSERT_TRUE (loudness.integratedLufs && loudness.loudnessRangeLu && loudness.maxShortTermLufs && loudness.maxMomentaryLufs);
        EXPECT_NEAR ((double) report["integrated_lufs"], *loudness.integratedLufs, 0.05);
        EXPECT_NEAR ((double) report["loudness_range_lu"], *loudness.loudnessRangeLu, 0.1);
        EXPECT_NEAR ((double) report["max_short_term_lufs"], *loudness.maxShortTermLufs, 0.05);
        EXPECT_NEAR ((double) report["max_momentary_lufs"], *loudness.maxMomentaryLufs, 0.05);
        EXPECT_TRUE (report["ceiling_db"].isDouble() || report["ceiling_db"].isInt()) << result.out;
        ASSERT_EQ (report["codec_checks"].size(), 1) << result.out;
        EXPECT_EQ (report["codec_checks"][0]["codec"].toString(), "mp3");
        EXPECT_EQ ((int) report["codec_checks"][0]["bitrate_kbps"], 320);
    }

    TEST (RenderAnalyzeLossy, ABatchReportsEachFileAndFailsOnABadOne)
    {
        ScratchFolder folder;
        writeAudioFile (folder / "in.wav", materialAt (1, 44100.0), 44100.0, 24);
        ffmpeg ({ "-i", pathOf (folder / "in.wav"), "-c:a", "libvorbis", "-b:a", "160k", pathOf (folder / "a.ogg") });
        ffmpeg ({ "-i", pathOf (folder / "in.wav"), "-c:a", "libmp3lame", "-b:a", "192k", pathOf (folder / "b.mp3") });
        (folder / "bad.mp3").replaceWithText ("not audio at all");
        const auto before = snapshotOf (folder.get());

        const auto result = runRender ({ "--analyze", "--json", pathOf (folder / "a.ogg"), pathOf (folder / "b.mp3"),
                                         pathOf (folder / "bad.mp3") });
        EXPECT_EQ (result.status, 1) << result.err;
        EXPECT_TRUE (snapshotOf (folder.get()) == before) << "--analyze wrote or changed files";

        const auto report = parseJson (result.out);
        ASSERT_TRUE (report["files"].isArray()) << result.out;
        ASSERT_EQ (report["files"].size(), 3) << result.out;
        for (const auto& file : *report["files"].getArray())
        {
            const bool bad = file["input"].toString().endsWith ("bad.mp3");
            EXPECT_EQ (file.hasProperty ("error"), bad) << JSON::toString (file);
            if (! bad)
            {
                EXPECT_TRUE (file["true_peak_dbtp"].isDouble()) << JSON::toString (file);
            }
        }
    }

    //==============================================================================
    // --deliver: one run writes the lossless master and each lossy file; each lossy file holds through
    // its own codec, and the master through every one of them, as ffmpeg encodes it itself.
    TEST (RenderDeliver, WritesEveryFileEachHoldingItsCodec)
    {
        ScratchFolder folder;
        writeAudioFile (folder / "song.wav", materialAt (1, 44100.0, 6.0), 44100.0, 32);
        const auto result = runRender ({ "--json", "--ceiling", "-1", "--deliver", "flac,mp3:320,aac:256,opus:160",
                                         "--out-dir", pathOf (folder / "out"), pathOf (folder / "song.wav") });
        ASSERT_EQ (result.status, 0) << result.err;
        const auto report = parseJson (result.out);
        ASSERT_EQ (report["files"].size(), 4) << result.out;

        const Codec lossy[] { { "mp3", 320, "mp3", "libmp3lame" }, { "aac", 256, "m4a", "aac" }, { "opus", 160, "opus", "libopus" } };
        for (const auto& codec : lossy)
        {
            const auto file = (folder / "out").getChildFile ((std::string ("song.") + codec.extension).c_str());
            ASSERT_TRUE (file.existsAsFile()) << pathOf (file);
            const auto decoded = decodedByFfmpeg (file);
            ASSERT_TRUE (decoded.valid);
            EXPECT_LE (bs1770Db (decoded), -1.0 + decodeMarginDb) << codec.name;
            EXPECT_LE (referenceTruePeakDb (decoded.audio), -1.0 + decodeMarginDb) << codec.name;
        }

        const auto master = (folder / "out").getChildFile ("song.flac");
        ASSERT_TRUE (master.existsAsFile());
        var masterReport;
        for (const auto& file : *report["files"].getArray())
            if (file["output"].toString() == master.getFullPathName())
                masterReport = file;
        ASSERT_EQ (masterReport["codec_checks"].size(), 3) << result.out;
        for (const auto& codec : lossy)
        {
            EXPECT_LE ((double) checkFor (masterReport, codec)["true_peak_dbtp"], -1.0 + 0.001) << codec.name;
            EXPECT_LE (bs1770Db (encodedAndDecodedByFfmpeg (master, codec)), -1.0 + ownEncodeMarginDb) << codec.name;
        }
        EXPECT_LE (bs1770Db (readAudioFile (master)), -1.0 + 0.01);
    }

    //==============================================================================
    // Where a codec goes over, the report says where: time, channel, true peak and how far over, in
    // the text and in the JSON, for a render's checks and for --analyze alike.
    TEST (RenderCodecOvers, ListsWhereTheDecodeGoesOver)
    {
        ScratchFolder folder;
        writeAudioFile (folder / "in.wav", materialAt (0, 44100.0, 6.0), 44100.0, 32);
        ASSERT_EQ (runRender ({ "--ceiling", "-1", pathOf (folder / "in.wav"), pathOf (folder / "plain.wav") }).status, 0);
        const double seconds = readAudioFile (folder / "plain.wav").audio.getNumSamples() / 44100.0;

        const auto json = runRender ({ "--analyze", "--json", "--ceiling", "-1", "--codec-check", "opus:96", pathOf (folder / "plain.wav") });
        ASSERT_EQ (json.status, 0) << json.err;
        const auto report = parseJson (json.out);
        const auto& check = report["codec_checks"][0];
        ASSERT_GT ((double) check["over_ceiling_db"], 0.0) << "the case needs a codec over the ceiling: " << json.out;
        const auto* overs = report["codec_overs"].getArray();
        ASSERT_TRUE (overs != nullptr && ! overs->isEmpty()) << json.out;
        EXPECT_EQ ((int) check["overs"], overs->size());
        double worst = -100.0, previous = -1.0e9;
        for (const auto& over : *overs)
        {
            EXPECT_EQ (over["codec"].toString(), "opus");
            EXPECT_TRUE ((int) over["channel"] == 1 || (int) over["channel"] == 2) << JSON::toString (over);
            EXPECT_GT ((double) over["over_db"], 0.0);
            EXPECT_NEAR ((double) over["true_peak_dbtp"], -1.0 + (double) over["over_db"], 0.002);
            EXPECT_GE ((double) over["time_s"], -0.1);
            EXPECT_LE ((double) over["time_s"], seconds + 0.1);
            EXPECT_GE ((double) over["time_s"], previous) << "not in time order";
            previous = over["time_s"];
            worst = std::max (worst, (double) over["over_db"]);
        }
        EXPECT_NEAR (worst, (double) check["over_ceiling_db"], 0.002);

        const auto text = runRender ({ "--analyze", "--ceiling", "-1", "--codec-check", "opus:96", pathOf (folder / "plain.wav") });
        ASSERT_EQ (text.status, 0) << text.err;
        EXPECT_NE (text.out.find ("  over at 0:0"), std::string::npos) << text.out;
        EXPECT_NE (text.out.find (", channel "), std::string::npos) << text.out;
    }
}
} // namespace krel
