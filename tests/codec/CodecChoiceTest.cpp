// Codec choices as users write them, the encoder's refusals, samples above full scale, and encoding
// on several threads at once.
#include "CodecRoundTrip.h"
#include "codec/CodecTestSupport.h"
#include "LossyEncoder.h"
#include "StreamingRoundTrip.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>

namespace krel
{
namespace
{
using namespace codec_test;

// One row of the list table: the text as typed, the choices it must parse to in order, and, for a
// rejected text, a fragment of the error message.
struct ListCase
{
    const char* text;
    std::vector<CodecChoice> choices;   // empty: must fail
    const char* failure;                // what the message must contain
};

// A codec given without a bitrate takes its default (opus 160, mp3 320). Names ignore case and
// surrounding spaces, and "ogg" and "m4a" name vorbis and aac. The third row accepts both ends of
// each range (vorbis 45..500, opus 6..510, aac 32..512). The last row shows a duplicate is found
// by codec, not by spelling.
const ListCase listCases[] {
    { "mp3:320,aac:256,opus", { { LossyCodec::mp3, 320 }, { LossyCodec::aac, 256 }, { LossyCodec::opus, 160 } }, "" },
    { " MP3 , Ogg:128 ,m4a:96", { { LossyCodec::mp3, 320 }, { LossyCodec::vorbis, 128 }, { LossyCodec::aac, 96 } }, "" },
    { "vorbis:45,vorbis:500,opus:6,opus:510,aac:32,aac:512", { { LossyCodec::vorbis, 45 }, { LossyCodec::vorbis, 500 },
      { LossyCodec::opus, 6 }, { LossyCodec::opus, 510 }, { LossyCodec::aac, 32 }, { LossyCodec::aac, 512 } }, "" },
    { "", {}, "no codec given" },
    { "flac:320", {}, "unknown codec in \"flac:320\"" },
    { "mp3:320,,aac", {}, "an empty item" },
    { "mp3:abc", {}, "the bitrate in \"mp3:abc\" is not a whole number" },
    { "mp3:", {}, "the bitrate in \"mp3:\" is not" },
    { "opus:-5", {}, "the bitrate in \"opus:-5\"" },
    { "mp3:1000", {}, "\"mp3:1000\": MP3 does not take 1000 kbit/s (32..320 kbit/s)" },
    { "mp3:300", {}, "\"mp3:300\": MP3 does not take 300 kbit/s (one of 32, 40," },
    { "vorbis:44", {}, "Vorbis does not take 44 kbit/s (45..500 kbit/s)" },
    { "opus:511", {}, "Opus does not take 511 kbit/s" },
    { "aac:16", {}, "AAC does not take 16 kbit/s" },
    { "aac:256,m4a", {}, "\"m4a\" is given twice" },
};

class CodecList : public ::testing::TestWithParam<ListCase> {};

TEST_P (CodecList, ParsesOrNamesTheBadItem)
{
    const auto& c = GetParam();
    // The vector is seeded with a choice that no accepted row expects, so a failed parse must
    // leave it as it was, and a successful one must replace it rather than append to it.
    std::vector<CodecChoice> choices { { LossyCodec::vorbis, 99 } };
    const auto result = LossyCodecs::parseList (c.text, choices);
    if (c.choices.empty())
    {
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (c.failure)) << result.getErrorMessage();
        EXPECT_EQ (choices.size(), 1u);   // untouched
    }
    else
    {
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ (choices, c.choices);
    }
}

INSTANTIATE_TEST_SUITE_P (Table, CodecList, ::testing::ValuesIn (listCases));

TEST (CodecNames, NamesExtensionsAndDescriptionsAgree)
{
    // describe with bitrate 0 gives each codec's default, so the table pins the defaults at 320,
    // 256, 160 and 192 kbit/s.
    const struct { LossyCodec codec; const char* name; const char* extension; const char* description; } table[] {
        { LossyCodec::mp3, "mp3", ".mp3", "MP3 320 kbit/s" },
        { LossyCodec::aac, "aac", ".m4a", "AAC 256 kbit/s" },
        { LossyCodec::opus, "opus", ".opus", "Opus 160 kbit/s" },
        { LossyCodec::vorbis, "vorbis", ".ogg", "Vorbis 192 kbit/s" },
    };
    for (const auto& row : table)
    {
        EXPECT_EQ (LossyCodecs::nameOf (row.codec), row.name);
        // The upper-cased name, and the upper-cased extension in "/x/song.MP3", check that both
        // lookups ignore case.
        EXPECT_EQ (LossyCodecs::fromName (juce::String (row.name).toUpperCase()), row.codec);
        EXPECT_EQ (LossyCodecs::extensionOf (row.codec), row.extension);
        EXPECT_EQ (LossyCodecs::fromExtension (juce::File ("/x/song" + juce::String (row.extension).toUpperCase())), row.codec);
        EXPECT_EQ (LossyCodecs::describe ({ row.codec, 0 }), row.description);
        const auto range = LossyCodecs::bitrateRangeKbps (row.codec);   // inclusive at both ends
        EXPECT_TRUE (range.getStart() <= LossyCodecs::defaultBitrateKbps (row.codec) && LossyCodecs::defaultBitrateKbps (row.codec) <= range.getEnd());
    }
    // Formats that are not lossy give an empty optional rather than a codec.
    EXPECT_FALSE (LossyCodecs::fromExtension (juce::File ("/x/song.wav")).has_value());
    EXPECT_FALSE (LossyCodecs::fromName ("wav").has_value());
}

// The encoder's own refusals, beyond what parseList checks: they name the codec and the bitrate.
TEST (CodecEncoder, RefusesWhatItCannotEncodeSayingWhat)
{
    // The encoder's limits can be narrower than the list's. Opus in mono stops at 256 where the
    // list allows 510, the Vorbis row is turned down only at 8000 Hz, and the AAC row fails on its
    // channel count, not its bitrate.
    const struct { CodecChoice choice; int channels; double rate; const char* message; } table[] {
        { { LossyCodec::mp3, 1000 }, 2, 44100, "MP3 does not take 1000 kbit/s" },
        { { LossyCodec::opus, 300 }, 1, 48000, "Opus does not take 300 kbit/s (6..256 kbit/s in mono)" },
        { { LossyCodec::vorbis, 128 }, 2, 8000, "Vorbis refuses 128 kbit/s at 8000 Hz: " },   // libvorbis's own refusal
        { { LossyCodec::aac, 256 }, 3, 48000, "AAC takes 1 or 2 channels, not 3" },
    };
    for (const auto& row : table)
    {
        juce::MemoryOutputStream out;
        EncodeResult result;
        const juce::AudioBuffer<float> audio (row.channels, 4800);
        // Tags are left empty; only the returned Result is checked.
        const auto outcome = LossyEncoder::encode (row.choice, audio, row.rate, {}, out, result);
        EXPECT_TRUE (outcome.failed());
        EXPECT_TRUE (outcome.getErrorMessage().contains (row.message)) << outcome.getErrorMessage();
    }
}

// +3 dBFS peaks (1.41) come back well above full scale: nothing on the way clips at 1.0. FFmpeg's AAC
// encoder scales down windows that peak above 0.95 (its clip avoidance), so it gives the least back.
TEST (CodecEncoder, CarriesSamplesAboveFullScale)
{
    auto audio = music (48000);
    // Scaling by the inverse of the current peak brings it to 1.0, and the 3 dB gain then lifts it
    // to about 1.413.
    audio.applyGain (juce::Decibels::decibelsToGain (3.0f) / audio.getMagnitude (0, audio.getNumSamples()));
    for (auto codec : { LossyCodec::mp3, LossyCodec::aac, LossyCodec::opus, LossyCodec::vorbis })
    {
        DecodedAudio decoded;
        // Bitrate 0 picks each codec's default, as the names test shows.
        const auto result = CodecRoundTrip::run ({ codec, 0 }, audio, 48000, decoded);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        const float peak = decoded.audio.getMagnitude (0, decoded.audio.getNumSamples());
        // 1.15 is about 1.2 dB over full scale, well under the 1.413 input, leaving room for
        // coding loss.
        EXPECT_GT (peak, 1.15f) << LossyCodecs::nameOf (codec);
        std::cout << "  " << LossyCodecs::nameOf (codec) << " decoded peak " << peak << "\n";
    }
}

// Encoders and decoders on several threads at once give what they give alone: through a file in
// memory, and streamed from encoder to decoder.
struct RoundTrips
{
    DecodedAudio throughFile;
    // The callback appends only channel 0 of each block it is given.
    std::vector<float> streamed;   // the first channel
};

RoundTrips roundTrips (LossyCodec codec, const juce::AudioBuffer<float>& audio)
{
    RoundTrips trips;
    // A fixed 128 kbit/s at 44100 Hz keeps every call encoding the same job, so any run can be
    // compared with any other.
    const auto result = CodecRoundTrip::run ({ codec, 128 }, audio, 44100, trips.throughFile);
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
    StreamingRoundTrip streaming;
    // The callback captures trips by reference and only appends to it. It is used between open and
    // finish, before trips is returned.
    EXPECT_TRUE (streaming.open ({ codec, 128 }, audio.getNumChannels(), 44100, [&trips] (const float* const* channels, int, int n)
    {
        trips.streamed.insert (trips.streamed.end(), channels[0], channels[0] + n);
    }).wasOk());
    EXPECT_TRUE (streaming.write (audio.getArrayOfReadPointers(), audio.getNumSamples()).wasOk());
    EXPECT_TRUE (streaming.finish().wasOk());
    return trips;
}

TEST (CodecThreads, ParallelRoundTripsMatchSerialOnes)
{
    const auto audio = music (44100);
    const LossyCodec codecs[] { LossyCodec::mp3, LossyCodec::aac, LossyCodec::opus, LossyCodec::vorbis };
    // Each codec's round trip starts at once on its own thread. The lambdas hold audio by
    // reference, and audio lives until every future has been read below.
    std::vector<std::future<RoundTrips>> parallel;
    for (auto codec : codecs)
        parallel.push_back (std::async (std::launch::async, [&audio, codec] { return roundTrips (codec, audio); }));
    for (size_t k = 0; k < parallel.size(); ++k)
    {
        const auto concurrent = parallel[k].get();
        // A second run of the same codec is the reference the concurrent result must equal.
        const auto alone = roundTrips (codecs[k], audio);
        const auto& a = alone.throughFile.audio;
        ASSERT_EQ (concurrent.throughFile.audio.getNumSamples(), a.getNumSamples());
        ASSERT_GT (a.getNumSamples(), 0);
        // memcmp demands bit-identical floats, not near values, on both channels of the stereo
        // music.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (0, std::memcmp (concurrent.throughFile.audio.getReadPointer (ch), a.getReadPointer (ch),
                                       sizeof (float) * (size_t) a.getNumSamples()))
                << LossyCodecs::nameOf (codecs[k]);
        EXPECT_GT (alone.streamed.size(), (size_t) a.getNumSamples());
        // The streamed channel is compared as a whole vector, so its length and every sample must
        // match.
        EXPECT_TRUE (concurrent.streamed == alone.streamed) << LossyCodecs::nameOf (codecs[k]) << " streamed";
    }
}
}
} // namespace krel
