// Files the encoder writes, read by FFmpeg's own command-line tools: what ffprobe says about them,
// what ffmpeg decodes from them against what LossyDecoder does, and how close the decoded sound is
// to the music that went in.
#include "CodecRoundTrip.h"
#include "codec/CodecTestSupport.h"
#include "LossyDecoder.h"
#include "LossyEncoder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace krel
{
namespace
{
using namespace codec_test;

struct FileCase
{
    LossyCodec codec;
    int kbps;
    double sampleRate;
    const char* ffmpegName;
    double bitrateTolerance;   // relative, of the file's overall bitrate
    double snrFloorDb;         // the round trip against the input, worse channel
};

std::string caseName (const ::testing::TestParamInfo<FileCase>& info)
{
    return (LossyCodecs::nameOf (info.param.codec) + "_" + juce::String (info.param.kbps) + "_"
            + juce::String ((int) info.param.sampleRate)).toStdString();
}

// Bitrate: MP3 is CBR (LAME's frames plus the ID3 tag and the Info frame); AAC's rate control and
// libvorbis's managed mode hold the average over seconds; Opus is VBR by default and lets a 3 s
// excerpt of loud music run above its target. SNR floors sit a few dB under what each codec gave.
const FileCase fileCases[] {
    { LossyCodec::mp3, 128, 44100, "mp3", 0.05, 13.0 },
    { LossyCodec::mp3, 320, 48000, "mp3", 0.05, 26.0 },
    { LossyCodec::aac, 128, 48000, "aac", 0.15, 8.0 },
    { LossyCodec::aac, 256, 44100, "aac", 0.15, 16.0 },
    { LossyCodec::opus, 96, 44100, "opus", 0.25, 11.0 },
    { LossyCodec::opus, 160, 48000, "opus", 0.25, 15.0 },
    { LossyCodec::vorbis, 160, 44100, "vorbis", 0.15, 14.0 },
    { LossyCodec::vorbis, 160, 48000, "vorbis", 0.15, 14.0 },
};

class CodecFile : public ::testing::TestWithParam<FileCase> {};

TEST_P (CodecFile, FfmpegReadsWhatWasAskedAndDecodesTheSameSamples)
{
    const auto& c = GetParam();
    const CodecChoice choice { c.codec, c.kbps };
    const auto input = music (c.sampleRate);
    const auto tags = someTags();
    ScratchFolder scratch;
    const auto file = scratch / ("out" + LossyCodecs::extensionOf (c.codec));

    EncodeResult encoded;
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        const auto result = LossyEncoder::encode (choice, input, c.sampleRate, tags, out, encoded);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    }
    const int codedRate = c.codec == LossyCodec::opus ? 48000 : (int) c.sampleRate;
    EXPECT_EQ (encoded.codedSampleRate, codedRate);
    EXPECT_EQ (encoded.resampled, codedRate != (int) c.sampleRate);

    // ffprobe: codec, rate, channels, bitrate, tags.
    const auto probe = run ({ "ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", file.getFullPathName() });
    ASSERT_EQ (probe.exitCode, 0) << "ffprobe did not run or failed on " << file.getFullPathName();
    const auto json = juce::JSON::parse (probe.out.toString());
    const auto stream = json["streams"][0], format = json["format"];
    EXPECT_EQ (stream["codec_name"].toString(), juce::String (c.ffmpegName));
    EXPECT_EQ (stream["sample_rate"].toString().getIntValue(), codedRate);
    EXPECT_EQ ((int) stream["channels"], 2);
    const double bitrate = format["bit_rate"].toString().getDoubleValue();
    EXPECT_NEAR (bitrate / (c.kbps * 1000.0), 1.0, c.bitrateTolerance) << "file bitrate " << bitrate;
    std::cout << "  file bitrate " << bitrate / 1000.0 << " kbit/s for " << c.kbps << "\n";

    juce::StringPairArray probedTags;   // Ogg keeps its comments on the stream, the others on the file
    for (const auto& holder : { format["tags"], stream["tags"] })
        if (auto* object = holder.getDynamicObject())
            for (const auto& p : object->getProperties())
                probedTags.set (p.name.toString().toLowerCase(), p.value.toString());
    EXPECT_EQ (probedTags["title"], tags.title);
    EXPECT_EQ (probedTags["artist"], tags.artist);
    EXPECT_EQ (probedTags["album"], tags.album);
    EXPECT_EQ (probedTags["track"], tags.track);
    EXPECT_EQ (probedTags["date"], tags.date);

    // ffmpeg's decoding against ours: the same libraries, so the same samples. FFmpeg 5.1 keeps the
    // AAC encoder's padding of the last frame that the M4A's edit list excludes; we end at the list.
    DecodedAudio decoded;
    const auto result = LossyDecoder::decodeFile (file, decoded);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    const auto pcm = run ({ "ffmpeg", "-v", "error", "-i", file.getFullPathName(), "-f", "f32le", "-" });
    ASSERT_EQ (pcm.exitCode, 0) << "ffmpeg did not run or failed";
    const auto reference = deinterleave (pcm.out, 2);
    EXPECT_EQ (decoded.codecName, juce::String (c.ffmpegName));
    EXPECT_EQ (decoded.sampleRate, (double) codedRate);
    ASSERT_EQ (decoded.audio.getNumChannels(), 2);
    const int length = decoded.audio.getNumSamples(), extra = reference.getNumSamples() - length;
    if (codedRate == (int) c.sampleRate)
    {
        EXPECT_EQ (length, input.getNumSamples());
    }
    if (c.codec == LossyCodec::aac)
    {
        EXPECT_TRUE (extra >= 0 && extra < 1024) << extra;
    }
    else
    {
        EXPECT_EQ (extra, 0);
    }
    float largest = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < std::min (length, reference.getNumSamples()); ++i)
            largest = std::max (largest, std::abs (decoded.audio.getSample (ch, i) - reference.getSample (ch, i)));
    EXPECT_EQ (largest, 0.0f);
    EXPECT_EQ (decoded.tags.title, tags.title);
    EXPECT_EQ (decoded.tags.artist, tags.artist);
    EXPECT_EQ (decoded.tags.album, tags.album);
    EXPECT_EQ (decoded.tags.track, tags.track);
    EXPECT_EQ (decoded.tags.date, tags.date);
    EXPECT_GT (decoded.bitRate, 0);
}

TEST_P (CodecFile, RoundTripSoundsLikeTheInputWithTheDelayRemoved)
{
    const auto& c = GetParam();
    DecodedAudio decoded;
    const auto result = CodecRoundTrip::run ({ c.codec, c.kbps }, music (c.sampleRate), c.sampleRate, decoded);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    // Against the music at the decoded rate: the same excerpt, resampled by the material's own sinc.
    const auto reference = music (decoded.sampleRate);
    ASSERT_EQ (decoded.audio.getNumChannels(), 2);
    EXPECT_NEAR (decoded.audio.getNumSamples(), reference.getNumSamples(), c.sampleRate == decoded.sampleRate ? 0 : 2);
    const int lag = bestLag (reference, decoded.audio, 2048);
    EXPECT_EQ (lag, 0) << "the encoder's delay was not removed";
    const double snr = snrDb (reference, decoded.audio, lag);
    EXPECT_GT (snr, c.snrFloorDb);

    // Channels in the right order: each decoded channel is closer to its own input than to the other.
    juce::AudioBuffer<float> swapped (2, reference.getNumSamples());
    swapped.copyFrom (0, 0, reference, 1, 0, reference.getNumSamples());
    swapped.copyFrom (1, 0, reference, 0, 0, reference.getNumSamples());
    EXPECT_GT (snr, snrDb (swapped, decoded.audio, lag) + 3.0);
    std::cout << "  SNR " << snr << " dB, swapped " << snrDb (swapped, decoded.audio, lag) << " dB\n";
}

INSTANTIATE_TEST_SUITE_P (Table, CodecFile, ::testing::ValuesIn (fileCases), caseName);
}
} // namespace krel
