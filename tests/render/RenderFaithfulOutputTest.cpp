// What the output files hold, read by programs that share none of the tool's code (ffmpeg, ffprobe):
// --bypass --dither none gives the input back bit for bit at every depth a format holds, samples an
// output cannot hold are counted and warned about, and an input's tags reach every output type.
#include "render/AudioFixtures.h"
#include "render/ExternalPrograms.h"
#include "render/ToolRunner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <map>

namespace krel
{
using namespace juce;

namespace
{
    // The file's samples as ffmpeg decodes them, interleaved: "s32" (integers left-justified, so any
    // depth compares exactly) or "f32".
    MemoryBlock rawSamplesOf (const File& file, const String& sampleType)
    {
        const auto raw = file.getSiblingFile (file.getFileName() + "." + sampleType);
        ffmpeg ({ "-i", file.getFullPathName(), "-map", "0:a", "-f", sampleType + "le", "-c:a", "pcm_" + sampleType + "le",
                  raw.getFullPathName() });
        MemoryBlock block;
        raw.loadFileAsData (block);
        return block;
    }

    std::vector<int32> integerSamplesOf (const File& file)
    {
        const auto raw = rawSamplesOf (file, "s32");
        std::vector<int32> samples (raw.getSize() / sizeof (int32));
        std::memcpy (samples.data(), raw.getData(), samples.size() * sizeof (int32));
        return samples;
    }

    // An input written byte by byte (WAV) or converted from that by sox (AIFF, FLAC); bits 0 is float.
    void writeInput (const File& file, const AudioBuffer<float>& audio, int bits)
    {
        const auto wav = file.withFileExtension ("source.wav");
        const auto data = bits == 0 ? wav_bytes::floats (audio) : wav_bytes::integers (audio, bits);
        const auto bytes = wav_bytes::file ({ wav_bytes::chunk ("fmt ", wav_bytes::format (bits == 0 ? 3 : 1, audio.getNumChannels(),
                                                                                          44100, bits == 0 ? 32 : bits)),
                                              wav_bytes::chunk ("data", data) });
        ASSERT_TRUE (wav.replaceWithData (bytes.getData(), bytes.getSize()));
        if (file.hasFileExtension ("wav"))
            ASSERT_TRUE (wav.moveFileTo (file));
        else
        {
            const auto converted = runProgram ({ "sox", wav.getFullPathName(), file.getFullPathName() });
            ASSERT_EQ (converted.status, 0) << converted.output;
        }
    }

    //==============================================================================
    // Full scale both ways (+1.0 and -1.0, which an integer file holds as its largest step and its
    // most negative one), a full-scale sine, a -60 dBFS sine and noise a few 16-bit steps wide.
    AudioBuffer<float> fullScaleFixture()
    {
        constexpr int frames = 22050;
        AudioBuffer<float> audio (2, frames);
        Random random (7);
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < frames; ++i)
            {
                const double phase = 0.031 * i + k;
                float value = 0.0f;
                if (i < 8)
                    value = (i + k) % 2 == 0 ? 1.0f : -1.0f;
                else if (i < frames / 3)
                    value = (float) std::sin (phase);
                else if (i < 2 * frames / 3)
                    value = (float) (0.001 * std::sin (phase));
                else
                    value = (random.nextFloat() - 0.5f) * 8.0f / 32768.0f;
                audio.setSample (k, i, value);
            }
        return audio;
    }

    struct NullCase
    {
        const char* name;
        int inputBits;           // 0: 32-bit float
        const char* extension;   // of the input and the output
        const char* bits;        // --bits
        const char* compareAs;   // ffmpeg's sample type: s32 for integer outputs, f32 for float ones
        const char* refusal;     // a depth the format cannot hold: the message, and nothing written
    };

    void PrintTo (const NullCase& c, std::ostream* os)   { *os << c.name; }

    const NullCase nullCases[] {
        { "Wav16",        16, "wav",  "16",  "s32", nullptr },
        { "Wav24",        24, "wav",  "24",  "s32", nullptr },
        { "Wav32Float",    0, "wav",  "32f", "f32", nullptr },
        // No integer output takes 32 bits (the framework writes 32-bit WAV as float only, FLAC at 16
        // or 24): a 32-bit integer input keeps its values, as float holds them, in a float WAV.
        { "Wav32IntAsFloat", 32, "wav", "32f", "f32", nullptr },
        { "Wav32IntRefused", 32, "wav", "32",  "s32", "option --bits expects 16|24|32f" },
        { "Aiff16",       16, "aiff", "16",  "s32", nullptr },
        { "Aiff24",       24, "aiff", "24",  "s32", nullptr },
        { "Aiff32FloatRefused", 0, "aiff", "32f", "f32", "--bits 32f exists only for WAV" },
        { "Flac16",       16, "flac", "16",  "s32", nullptr },
        { "Flac24",       24, "flac", "24",  "s32", nullptr },
        { "Flac32FloatRefused", 0, "flac", "32f", "f32", "--bits 32f exists only for WAV" },
    };

    class RenderBypass : public ::testing::TestWithParam<NullCase> {};

    TEST_P (RenderBypass, NullsAgainstTheInputBitForBit)
    {
        const auto& c = GetParam();
        ScratchFolder folder;
        const auto inFile = folder.get().getChildFile (String ("in.") + c.extension);
        const auto outFile = folder.get().getChildFile (String ("out.") + c.extension);
        writeInput (inFile, fullScaleFixture(), c.inputBits);

        const auto result = runRender ({ "--bypass", "--dither", "none", "--bits", c.bits, "--json", pathOf (inFile), pathOf (outFile) });
        if (c.refusal != nullptr)
        {
            EXPECT_EQ (result.status, 2);
            EXPECT_NE (result.err.find (c.refusal), std::string::npos) << result.err;
            EXPECT_FALSE (outFile.exists());
            return;
        }
        ASSERT_EQ (result.status, 0) << result.err;
        EXPECT_EQ ((int) parseJson (result.out)["output_clipped_samples"], 0) << result.out;

        const auto input = rawSamplesOf (inFile, c.compareAs);
        const auto output = rawSamplesOf (outFile, c.compareAs);
        ASSERT_EQ (input.getSize(), (size_t) fullScaleFixture().getNumSamples() * 2 * 4);
        ASSERT_EQ (output.getSize(), input.getSize());
        size_t differing = 0;
        for (size_t i = 0; i < input.getSize(); i += 4)
            differing += std::memcmp (input.begin() + i, output.begin() + i, 4) != 0 ? 1 : 0;
        EXPECT_EQ (differing, 0u) << "of " << input.getSize() / 4 << " samples";

        const auto written = readAudioFile (outFile);
        EXPECT_EQ (written.isFloat, c.compareAs == std::string ("f32"));
        if (c.inputBits == 16 || c.inputBits == 24)
        {
            EXPECT_EQ (written.bits, c.inputBits);
        }
    }

    INSTANTIATE_TEST_SUITE_P (Table, RenderBypass, ::testing::ValuesIn (nullCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    //==============================================================================
    // 1000 frames at +-0.8 (a 6 dB drive takes them to about +-1.6), the rest at 0.2 or below.
    constexpr int loudFrames = 1000;

    AudioBuffer<float> partlyLoudFixture()
    {
        AudioBuffer<float> audio (2, 22050);
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (k, i, i < loudFrames ? ((i + k) % 2 == 0 ? 0.8f : -0.8f) : (float) (0.2 * std::sin (0.05 * i)));
        return audio;
    }

    struct ClipCase
    {
        const char* name;
        std::vector<std::string> options;
        const char* outputName;
        int bits;                 // of the output file, 0 for float or lossy
        juce::int64 expected;     // -1: as many as the output holds at full scale
    };

    void PrintTo (const ClipCase& c, std::ostream* os)   { *os << c.name; }

    const ClipCase clipCases[] {
        { "GainInto16",       { "--gain", "24", "--bits", "16", "--dither", "none" }, "out.wav",  16, -1 },
        { "GainInto24Dithered", { "--gain", "24", "--bits", "24", "--dither", "tpdf" }, "out.aiff", 24, -1 },
        { "DriveInto24",      { "--bypass", "--drive", "6", "--bits", "24" },         "out.flac", 24, 2 * loudFrames },
        { "DriveInto16",      { "--bypass", "--drive", "6", "--bits", "16" },         "out.wav",  16, 2 * loudFrames },
        { "DriveIntoFloat",   { "--bypass", "--drive", "6", "--bits", "32f" },        "out.wav",  0,  0 },
        { "DriveIntoMp3",     { "--bypass", "--drive", "6" },                         "out.mp3",  0,  2 * loudFrames },
        { "NoneAtUnity",      { "--bypass", "--bits", "16" },                         "out.flac", 16, 0 },
    };

    class RenderFullScale : public ::testing::TestWithParam<ClipCase> {};

    TEST_P (RenderFullScale, CountsWarnsAndReportsWhatIsClipped)
    {
        const auto& c = GetParam();
        ScratchFolder folder;
        writeAudioFile (folder / "in.wav", partlyLoudFixture(), 44100.0, 32);
        const auto outFile = folder / c.outputName;

        for (const bool json : { true, false })
        {
            auto arguments = c.options;
            if (json)
                arguments.push_back ("--json");
            arguments.push_back (pathOf (folder / "in.wav"));
            arguments.push_back (pathOf (outFile));
            const auto result = runRender (arguments);
            ASSERT_EQ (result.status, 0) << result.err;

            if (json)
            {
                const auto reported = parseJson (result.out)["output_clipped_samples"];
                ASSERT_TRUE (reported.isInt() || reported.isInt64()) << result.out;
                auto expected = c.expected;
                if (expected < 0)
                {
                    // Undithered, every clipped sample sits on one of the two extremes of the file.
                    const auto largest = (int32) (((int64) 1 << 31) - ((int64) 1 << (32 - c.bits)));
                    expected = 0;
                    for (const auto sample : integerSamplesOf (outFile))
                        expected += sample == largest || sample == std::numeric_limits<int32>::min() ? 1 : 0;
                    // Dither takes a few samples just under full scale up to it.
                    if (c.options.back() == "tpdf")
                    {
                        EXPECT_NEAR ((double) (int64) reported, (double) expected, 0.01 * (double) expected);
                    }
                    else
                    {
                        EXPECT_EQ ((int64) reported, expected);
                    }
                    EXPECT_GT (expected, partlyLoudFixture().getNumSamples());   // most of both channels
                }
                else
                {
                    EXPECT_EQ ((int64) reported, expected);
                }
                continue;
            }

            const auto count = c.expected < 0 ? String() : String (c.expected);
            const bool clipped = c.expected != 0;
            EXPECT_EQ (result.out.find ("clipped:") != std::string::npos, clipped) << result.out;
            EXPECT_EQ (result.err.find ("warning: " + String (c.outputName).toStdString() + ": " + count.toStdString())
                           != std::string::npos, clipped) << result.err;
            if (clipped)
            {
                EXPECT_NE (result.err.find (c.bits != 0 ? "clipped at full scale; a 32-bit float WAV output (--bits 32f) keeps them"
                                                        : "beyond full scale go to the encoder"),
                           std::string::npos) << result.err;
            }
        }

        if (c.bits == 0 && File (c.outputName).hasFileExtension ("wav"))
        {
            // The float file keeps what an integer one would have clipped.
            const auto written = readAudioFile (outFile);
            ASSERT_TRUE (written.valid);
            EXPECT_GT (written.audio.getMagnitude (0, written.audio.getNumSamples()), 1.5f);
        }
    }

    INSTANTIATE_TEST_SUITE_P (Table, RenderFullScale, ::testing::ValuesIn (clipCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    // Each file of a batch has its own count.
    TEST (RenderFullScaleBatch, CountsEachFileApart)
    {
        ScratchFolder folder;
        writeAudioFile (folder / "loud.wav", partlyLoudFixture(), 44100.0, 32);
        auto quiet = partlyLoudFixture();
        quiet.applyGain (0.25f);
        writeAudioFile (folder / "quiet.wav", quiet, 44100.0, 32);
        (folder / "out").createDirectory();

        const auto result = runRender ({ "--bypass", "--drive", "6", "--bits", "16", "--json", "--out-dir", pathOf (folder / "out"),
                                         pathOf (folder / "loud.wav"), pathOf (folder / "quiet.wav") });
        ASSERT_EQ (result.status, 0) << result.err;
        const auto files = parseJson (result.out)["files"];
        ASSERT_EQ (files.size(), 2) << result.out;
        EXPECT_EQ ((int) files[0]["output_clipped_samples"], 2 * loudFrames);
        EXPECT_EQ ((int) files[1]["output_clipped_samples"], 0);
        EXPECT_NE (result.err.find ("loud.wav: " + std::to_string (2 * loudFrames) + " samples clipped"), std::string::npos) << result.err;
        EXPECT_EQ (result.err.find ("quiet.wav:"), std::string::npos) << result.err;
    }
    //==============================================================================
    // Tagged inputs of each type, made by ffmpeg: a FLAC (Vorbis comments, PICTURE), an MP3 (ID3v2,
    // APIC), an AIFF ("ID3 " chunk with the cover) and a WAV (LIST/INFO, which holds no picture).
    const std::pair<const char*, const char*> inputTags[] {
        { "title", "Überschrift — Prüfung" }, { "artist", "Künstlerin Zwei" }, { "album", "Album 1" },
        { "track", "3/12" }, { "date", "2024" }, { "genre", "Ambient" }, { "comment", "Take 4, mixed at night" },
    };

    struct TaggedInput
    {
        const char* extension;
        StringArray codec;   // ffmpeg's arguments for the audio (and the picture, when it takes one)
        bool hasCover;
    };

    const TaggedInput taggedInputs[] {
        { "flac", { "-c:a", "flac" }, true },
        { "mp3",  { "-c:a", "libmp3lame", "-b:a", "192k" }, true },
        { "aiff", { "-c:a", "pcm_s16be", "-write_id3v2", "1" }, true },
        { "wav",  { "-c:a", "pcm_s16le" }, false },
    };

    struct TagCase
    {
        const char* name;
        const char* extension;
        bool keepsGenre, keepsCover;
    };

    void PrintTo (const TagCase& c, std::ostream* os)   { *os << c.name; }

    const TagCase tagCases[] {
        { "Wav",    "wav",  false, false },   // RIFF INFO: no genre item the framework writes, no picture
        { "Aiff",   "aiff", true,  true },
        { "Flac",   "flac", true,  true },
        { "Mp3",    "mp3",  true,  true },
        { "Aac",    "m4a",  true,  true },
        { "Opus",   "opus", true,  true },
        { "Vorbis", "ogg",  true,  true },
    };

    var probe (const File& file)
    {
        const auto result = runProgram ({ "ffprobe", "-v", "error", "-show_entries", "format_tags:stream=codec_name:stream_tags:stream_disposition=attached_pic",
                                          "-of", "json", file.getFullPathName() });
        EXPECT_EQ (result.status, 0) << result.output;
        return parseJson (result.output);
    }

    // Format and stream tags together, keys in lower case (Ogg files keep theirs in the stream).
    std::map<String, String> tagsOf (const var& probed)
    {
        std::map<String, String> tags;
        std::vector<const var*> holders { &probed["format"]["tags"] };
        for (int i = 0; i < probed["streams"].size(); ++i)
            if ((int) probed["streams"][i]["disposition"]["attached_pic"] == 0)
                holders.push_back (&probed["streams"][i]["tags"]);
        for (const auto* holder : holders)
            if (auto* object = holder->getDynamicObject())
                for (const auto& property : object->getProperties())
                    tags[property.name.toString().toLowerCase()] = property.value.toString();
        return tags;
    }

    // The attached picture's bytes as ffmpeg takes them from the file; empty without one.
    MemoryBlock coverOf (const File& file)
    {
        const auto probed = probe (file);
        bool attached = false;
        for (int i = 0; i < probed["streams"].size(); ++i)
            attached = attached || (int) probed["streams"][i]["disposition"]["attached_pic"] == 1;
        if (! attached)
            return {};
        const auto picture = file.getSiblingFile (file.getFileName() + ".cover");
        ffmpeg ({ "-i", file.getFullPathName(), "-map", "0:v:0", "-c", "copy", "-f", "image2", picture.getFullPathName() });
        MemoryBlock bytes;
        picture.loadFileAsData (bytes);
        return bytes;
    }

    class RenderTags : public ::testing::TestWithParam<TagCase> {};

    TEST_P (RenderTags, CarriesTheInputsTagsAndCover)
    {
        const auto& c = GetParam();
        ScratchFolder folder;
        writeAudioFile (folder / "plain.wav", partlyLoudFixture(), 44100.0, 16);
        ffmpeg ({ "-f", "lavfi", "-i", "color=c=0x3050a0:s=24x16", "-frames:v", "1", pathOf (folder / "cover.png") });
        MemoryBlock cover;
        ASSERT_TRUE ((folder / "cover.png").loadFileAsData (cover) && cover.getSize() > 0);

        for (const auto& input : taggedInputs)
        {
            SCOPED_TRACE (std::string ("from ") + input.extension);
            const auto inFile = folder / (std::string ("in.") + input.extension).c_str();
            StringArray making { "-i", pathOf (folder / "plain.wav") };
            if (input.hasCover)
                making.addArray ({ "-i", pathOf (folder / "cover.png"), "-map", "0:a", "-map", "1", "-c:v", "copy", "-disposition:v", "attached_pic" });
            making.addArray (input.codec);
            for (const auto& [key, value] : inputTags)
                making.addArray ({ "-metadata", String (key) + "=" + String (CharPointer_UTF8 (value)) });
            making.add (pathOf (inFile));
            ffmpeg (making);
            ASSERT_EQ (tagsOf (probe (inFile))["title"], String (CharPointer_UTF8 (inputTags[0].second)));
            ASSERT_EQ (coverOf (inFile) == cover, input.hasCover);

            const auto outFile = folder / (std::string ("out-") + input.extension + "." + c.extension).c_str();
            const auto result = runRender ({ "--bypass", "--dither", "none", pathOf (inFile), pathOf (outFile) });
            ASSERT_EQ (result.status, 0) << result.err;

            const auto tags = tagsOf (probe (outFile));
            for (const auto& [key, value] : inputTags)
            {
                if (key == std::string ("genre") && ! c.keepsGenre)
                    continue;
                const auto found = tags.find (key);
                EXPECT_TRUE (found != tags.end() && found->second == String (CharPointer_UTF8 (value)))
                    << key << " is not carried into " << c.extension << ": " << JSON::toString (probe (outFile));
            }
            if (c.keepsCover && input.hasCover)
            {
                EXPECT_TRUE (coverOf (outFile) == cover) << "the cover is not carried into " << c.extension;
            }
            else
            {
                EXPECT_TRUE (coverOf (outFile).isEmpty());
            }

            // The tags leave the audio as it was: a lossless input comes back bit for bit.
            if (input.extension != std::string ("mp3") && (outFile.hasFileExtension ("wav;aiff;flac")))
            {
                const auto in = rawSamplesOf (inFile, "s32"), out = rawSamplesOf (outFile, "s32");
                EXPECT_TRUE (in.getSize() > 0 && in == out);
            }
        }
    }

    INSTANTIATE_TEST_SUITE_P (Table, RenderTags, ::testing::ValuesIn (tagCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });
}
} // namespace krel
