// The codec layer as streams: the file encoder and the round trip fed in blocks of any size code
// the same audio, bit for bit, as the whole-buffer encoder and as FFmpeg's own program decodes it;
// the stream decoder and the reader give what a whole decode gives, in any blocks and passes; damage
// still fails naming the time; and memory stays flat on a long file.
#include "codec/CodecTestSupport.h"
#include "LossyDecoder.h"
#include "LossyEncoder.h"
#include "LossyStreamDecoder.h"
#include "LossyStreamEncoder.h"
#include "LossyStreamReader.h"
#include "StreamingRoundTrip.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <malloc.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <regex>

namespace krel
{
namespace
{
using namespace codec_test;

// Block lengths that straddle every frame and converter boundary: single samples, odd lengths,
// more than one converter block at once.
const int awkwardBlocks[] { 1, 7, 1000, 4097, 3, 20000, 511 };

template <typename Write>
void inBlocks (const juce::AudioBuffer<float>& audio, int firstBlock, Write&& write)
{
    for (int start = 0, k = firstBlock; start < audio.getNumSamples(); ++k)
    {
        const int n = std::min (awkwardBlocks[(size_t) k % std::size (awkwardBlocks)], audio.getNumSamples() - start);
        std::vector<const float*> channels;
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            channels.push_back (audio.getReadPointer (ch, start));
        write (channels.data(), n);
        start += n;
    }
}

juce::AudioBuffer<float> withChannels (const juce::AudioBuffer<float>& stereo, int channels)
{
    juce::AudioBuffer<float> out (channels, stereo.getNumSamples());
    for (int ch = 0; ch < channels; ++ch)
        out.copyFrom (ch, 0, stereo, ch, 0, stereo.getNumSamples());
    return out;
}

// The first `length` samples of each channel, `offset` into `stream`, against `expected`.
void expectSameSamples (const juce::AudioBuffer<float>& stream, juce::int64 offset, const juce::AudioBuffer<float>& expected,
                        const char* what)
{
    ASSERT_EQ (stream.getNumChannels(), expected.getNumChannels()) << what;
    ASSERT_GE (stream.getNumSamples() - offset, expected.getNumSamples()) << what;
    for (int ch = 0; ch < expected.getNumChannels(); ++ch)
    {
        const auto* a = stream.getReadPointer (ch, (int) offset);
        const auto* b = expected.getReadPointer (ch);
        int differing = 0, first = -1;
        for (int i = 0; i < expected.getNumSamples(); ++i)
            if (a[i] != b[i] && differing++ == 0)
                first = i;
        EXPECT_EQ (differing, 0) << what << ", channel " << ch << ": first at " << first;
    }
}

struct StreamCase
{
    LossyCodec codec;
    double sampleRate;
    int channels;
};

std::string nameOf (const StreamCase& c)
{
    return (LossyCodecs::nameOf (c.codec) + "_" + juce::String ((int) c.sampleRate) + (c.channels == 1 ? "_mono" : "_stereo"))
        .toStdString();
}

void PrintTo (const StreamCase& c, std::ostream* os)   { *os << nameOf (c); }

std::vector<StreamCase> streamCases()
{
    std::vector<StreamCase> cases;
    for (auto codec : { LossyCodec::mp3, LossyCodec::aac, LossyCodec::opus, LossyCodec::vorbis })
        for (double rate : { 44100.0, 48000.0 })
            for (int channels : { 1, 2 })
                cases.push_back ({ codec, rate, channels });
    return cases;
}

class StreamedCoding : public ::testing::TestWithParam<StreamCase> {};

// The file written in awkward blocks, the file encoded whole, and the round trip fed other blocks:
// one coded signal. What the round trip delivers, from its priming on, is the file's decode (ours and
// the ffmpeg program's) bit for bit, and it lines up with the input; whole, it is the file decoded
// without gapless trimming.
TEST_P (StreamedCoding, FileWholeEncodeAndRoundTripCodeTheSameAudio)
{
    const auto& c = GetParam();
    const CodecChoice choice { c.codec, 0 };
    const auto input = withChannels (music (c.sampleRate), c.channels);
    ScratchFolder scratch;
    const auto streamedFile = scratch / ("streamed" + LossyCodecs::extensionOf (c.codec));
    const auto wholeFile = scratch / ("whole" + LossyCodecs::extensionOf (c.codec));

    {
        juce::FileOutputStream out (streamedFile);
        LossyStreamEncoder encoder;
        ASSERT_TRUE (encoder.openFile (choice, c.channels, c.sampleRate, someTags(), out).wasOk());
        inBlocks (input, 0, [&] (const float* const* channels, int n) { ASSERT_TRUE (encoder.write (channels, n).wasOk()); });
        const auto finished = encoder.finish();
        ASSERT_TRUE (finished.wasOk()) << finished.getErrorMessage();
        EXPECT_EQ (encoder.codedSampleRate(), LossyEncoder::codedSampleRate (c.codec, c.sampleRate));
        EXPECT_EQ (encoder.resampled(), encoder.codedSampleRate() != (int) c.sampleRate);
    }
    {
        juce::FileOutputStream out (wholeFile);
        EncodeResult result;
        ASSERT_TRUE (LossyEncoder::encode (choice, input, c.sampleRate, someTags(), out, result).wasOk());
    }

    std::vector<std::vector<float>> delivered ((size_t) c.channels);
    StreamingRoundTrip roundTrip;
    const auto opened = roundTrip.open (choice, c.channels, c.sampleRate, [&] (const float* const* channels, int numChannels, int n)
    {
        ASSERT_EQ (numChannels, c.channels);
        for (int ch = 0; ch < numChannels; ++ch)
            delivered[(size_t) ch].insert (delivered[(size_t) ch].end(), channels[ch], channels[ch] + n);
    });
    ASSERT_TRUE (opened.wasOk()) << opened.getErrorMessage();
    inBlocks (input, 3, [&] (const float* const* channels, int n) { ASSERT_TRUE (roundTrip.write (channels, n).wasOk()); });
    ASSERT_TRUE (roundTrip.finish().wasOk());
    juce::AudioBuffer<float> stream (c.channels, (int) delivered[0].size());
    for (int ch = 0; ch < c.channels; ++ch)
        stream.copyFrom (ch, 0, delivered[(size_t) ch].data(), stream.getNumSamples());

    // Samples, not bytes: the Ogg container numbers each stream at random.
    DecodedAudio fromStreamed, fromWhole;
    ASSERT_TRUE (LossyDecoder::decodeFile (streamedFile, fromStreamed).wasOk());
    ASSERT_TRUE (LossyDecoder::decodeFile (wholeFile, fromWhole).wasOk());
    EXPECT_EQ (roundTrip.codedSampleRate(), (int) fromStreamed.sampleRate);
    EXPECT_EQ (fromStreamed.audio.getNumSamples(), roundTrip.codedSamples());
    ASSERT_EQ (fromWhole.audio.getNumSamples(), fromStreamed.audio.getNumSamples());
    expectSameSamples (fromWhole.audio, 0, fromStreamed.audio, "whole-buffer encode against the streamed file");

    const auto priming = roundTrip.primingSamples();
    std::cout << "  priming " << priming << ", padding "
              << stream.getNumSamples() - priming - fromStreamed.audio.getNumSamples() << "\n";
    expectSameSamples (stream, priming, fromStreamed.audio, "round trip against the file's decode");

    // FFmpeg's program keeps the AAC padding that the M4A's edit list excludes; the rest is the same.
    const auto pcm = run ({ "ffmpeg", "-v", "error", "-i", streamedFile.getFullPathName(), "-f", "f32le", "-" });
    ASSERT_EQ (pcm.exitCode, 0) << "ffmpeg did not run or failed";
    const auto byFfmpeg = deinterleave (pcm.out, c.channels);
    expectSameSamples (byFfmpeg, 0, fromStreamed.audio, "the ffmpeg program's decode against ours");

    // Whole, the stream is what the ffmpeg program decodes when told to leave the gapless trimming to
    // the player: priming and padding included.
    const auto untrimmed = run ({ "ffmpeg", "-v", "error", "-flags2", "+skip_manual", "-i", streamedFile.getFullPathName(),
                                  "-f", "f32le", "-" });
    ASSERT_EQ (untrimmed.exitCode, 0) << "ffmpeg did not run or failed";
    const auto untrimmedByFfmpeg = deinterleave (untrimmed.out, c.channels);
    EXPECT_EQ (stream.getNumSamples(), untrimmedByFfmpeg.getNumSamples());
    expectSameSamples (stream, 0, untrimmedByFfmpeg, "the untrimmed stream against the ffmpeg program's");

    // Trimmed at the priming, the stream starts with the input's first sample.
    juce::AudioBuffer<float> trimmed (c.channels, stream.getNumSamples() - (int) priming);
    for (int ch = 0; ch < c.channels; ++ch)
        trimmed.copyFrom (ch, 0, stream, ch, (int) priming, trimmed.getNumSamples());
    EXPECT_EQ (bestLag (withChannels (music (fromStreamed.sampleRate), c.channels), trimmed, 64), 0);
}

INSTANTIATE_TEST_SUITE_P (Table, StreamedCoding, ::testing::ValuesIn (streamCases()),
                          [] (const auto& testInfo) { return nameOf (testInfo.param); });

//==============================================================================
// Files the ffmpeg program encodes from the music, for the decoding side.
struct InputCase
{
    const char* name;
    const char* extension;
    const char* encoder;
};

void PrintTo (const InputCase& c, std::ostream* os)   { *os << c.name; }

const InputCase inputCases[] {
    { "Mp3", "mp3", "libmp3lame" }, { "Aac", "m4a", "aac" }, { "Opus", "opus", "libopus" },
    { "Vorbis", "ogg", "libvorbis" }, { "Flac", "flac", "flac" },
};

juce::File encodedByFfmpeg (const ScratchFolder& scratch, const InputCase& c, const juce::AudioBuffer<float>& audio, double rate)
{
    const auto wav = scratch / "source.wav";
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            new juce::FileOutputStream (wav), rate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
        EXPECT_NE (writer, nullptr);
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    const auto file = scratch / (juce::String ("in.") + c.extension);
    const auto made = run ({ "ffmpeg", "-v", "error", "-i", wav.getFullPathName(), "-c:a", c.encoder,
                             "-metadata", "title=" + someTags().title, file.getFullPathName() });
    EXPECT_EQ (made.exitCode, 0) << "ffmpeg did not run or failed";
    return file;
}

class StreamedDecoding : public ::testing::TestWithParam<InputCase>
{
protected:
    void SetUp() override
    {
        file = encodedByFfmpeg (scratch, GetParam(), music (44100), 44100);
        const auto decoded = LossyDecoder::decodeFile (file, whole);
        ASSERT_TRUE (decoded.wasOk()) << decoded.getErrorMessage();
        ASSERT_GT (whole.audio.getNumSamples(), 44100);
    }

    ScratchFolder scratch;
    juce::File file;
    DecodedAudio whole;
};

TEST_P (StreamedDecoding, BlocksOfAnyLengthGiveTheWholeDecode)
{
    LossyStreamDecoder decoder;
    ASSERT_TRUE (decoder.open (file).wasOk());
    EXPECT_EQ (decoder.sampleRate(), whole.sampleRate);
    EXPECT_EQ (decoder.codecName(), whole.codecName);
    EXPECT_EQ (decoder.tags().title, someTags().title);

    juce::AudioBuffer<float> all (whole.audio.getNumChannels(), whole.audio.getNumSamples() + 100000);
    juce::AudioBuffer<float> block;
    int length = 0;
    for (size_t k = 0;; ++k)
    {
        int got = -1;
        ASSERT_TRUE (decoder.read (block, awkwardBlocks[k % std::size (awkwardBlocks)], got).wasOk());
        ASSERT_GE (got, 0);
        if (got == 0)
            break;
        ASSERT_LE (length + got, all.getNumSamples());
        for (int ch = 0; ch < all.getNumChannels(); ++ch)
            all.copyFrom (ch, length, block, ch, 0, got);
        length += got;
    }
    ASSERT_EQ (length, whole.audio.getNumSamples());
    expectSameSamples (all, 0, whole.audio, "decoded in awkward blocks");
    int got = -1;
    EXPECT_TRUE (decoder.read (block, 100, got).wasOk());
    EXPECT_EQ (got, 0) << "reads past the end give nothing";
}

// A render's passes: in order from the start, again from the start, a jump forward, over the end.
TEST_P (StreamedDecoding, ReaderReadsPassAfterPassAsTheWholeDecode)
{
    auto result = juce::Result::ok();
    const auto reader = LossyStreamReader::open (file, result);
    ASSERT_NE (reader, nullptr) << result.getErrorMessage();
    const int length = whole.audio.getNumSamples(), channels = whole.audio.getNumChannels();
    EXPECT_EQ (reader->lengthInSamples, length);
    EXPECT_EQ (reader->sampleRate, whole.sampleRate);
    EXPECT_EQ ((int) reader->numChannels, channels);
    EXPECT_TRUE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->getFormatName(), whole.codecName);
    EXPECT_EQ (reader->metadataValues["title"], someTags().title);
    EXPECT_EQ (reader->nonFiniteSamples(), 0);

    const auto readAt = [&] (juce::int64 start, int n)
    {
        juce::AudioBuffer<float> buffer (channels, n);
        EXPECT_TRUE (reader->read (buffer.getArrayOfWritePointers(), channels, start, n));
        return buffer;
    };
    const auto expectWhole = [&] (const juce::AudioBuffer<float>& got, int start, const char* what)
    {
        juce::AudioBuffer<float> expected (channels, got.getNumSamples());
        expected.clear();
        for (int ch = 0; ch < channels; ++ch)
            expected.copyFrom (ch, 0, whole.audio, ch, start, std::min (got.getNumSamples(), length - start));
        expectSameSamples (got, 0, expected, what);
    };

    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE ("pass " + std::to_string (pass));
        for (int start = 0, k = pass; start < length; ++k)
        {
            const int n = std::min (awkwardBlocks[(size_t) k % std::size (awkwardBlocks)] * 3, length - start);
            expectWhole (readAt (start, n), start, "in order");
            start += n;
        }
    }
    expectWhole (readAt (length / 2, 5000), length / 2, "after a jump forward");
    expectWhole (readAt (1234, 777), 1234, "after a jump back");
    expectWhole (readAt (length - 300, 1000), length - 300, "over the end, where silence follows");
}

INSTANTIATE_TEST_SUITE_P (Table, StreamedDecoding, ::testing::ValuesIn (inputCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// Damage half-way: the stream decoder gives the samples before it and then fails naming the time;
// the reader fails already when it opens.
TEST (StreamedDamage, FailsNamingTheTimeWhereItIs)
{
    ScratchFolder scratch;
    const auto file = encodedByFfmpeg (scratch, inputCases[0], music (44100), 44100);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    std::mt19937 random (7);
    for (size_t i = bytes.getSize() / 2; i < bytes.getSize() / 2 + 2000; ++i)
        bytes[i] = (char) random();
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    const std::regex halfWay ("^damaged at 0:01\\.\\d{3}: ");

    LossyStreamDecoder decoder;
    ASSERT_TRUE (decoder.open (file).wasOk());
    juce::AudioBuffer<float> block;
    auto outcome = juce::Result::ok();
    juce::int64 before = 0;
    for (int got = 1; got > 0 && outcome.wasOk(); before += got)
        outcome = decoder.read (block, 4096, got);
    EXPECT_TRUE (outcome.failed());
    EXPECT_TRUE (std::regex_search (outcome.getErrorMessage().toStdString(), halfWay)) << outcome.getErrorMessage();
    EXPECT_GT (before, 44100) << "the samples before the damage come first";
    int got = -1;
    EXPECT_EQ (decoder.read (block, 4096, got).getErrorMessage(), outcome.getErrorMessage()) << "a failed decoder stays failed";

    auto result = juce::Result::ok();
    EXPECT_EQ (LossyStreamReader::open (file, result), nullptr);
    EXPECT_EQ (result.getErrorMessage(), outcome.getErrorMessage());
}

//==============================================================================
// Peak resident memory (VmHWM) since the last reset, in bytes; -1 when the kernel does not say.
juce::int64 peakResidentBytes()
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmHWM:", 0) == 0)
            return juce::String (line).fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() * 1024;
    return -1;
}

bool resetPeakResident()
{
    malloc_trim (0);   // what earlier tests freed goes back to the system, so it cannot hide growth
    std::ofstream clear ("/proc/self/clear_refs");
    clear << "5";   // resets VmHWM to the current resident size
    return clear.good();
}

// Ten minutes of stereo MP3, 212 MB as float: read through the reader (one pass to open, one to
// read), each block written to an MP3 by the stream encoder and coded by the round trip. Peak memory
// grows by a few megabytes, not by the file.
TEST (StreamedMemory, ALongFileStaysInAFewMegabytes)
{
    ScratchFolder scratch;
    const auto segment = scratch / "segment.mp3", file = scratch / "long.mp3";
    ASSERT_EQ (run ({ "ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=f=220:r=44100:d=30", "-f", "lavfi", "-i",
                      "sine=f=330:r=44100:d=30", "-filter_complex", "[0][1]join=inputs=2:channel_layout=stereo",
                      "-c:a", "libmp3lame", "-b:a", "128k", segment.getFullPathName() }).exitCode, 0);
    ASSERT_EQ (run ({ "ffmpeg", "-v", "error", "-stream_loop", "19", "-i", segment.getFullPathName(), "-c", "copy",
                      file.getFullPathName() }).exitCode, 0);

    ASSERT_TRUE (resetPeakResident()) << "cannot reset the peak resident size in /proc/self/clear_refs";
    const auto before = peakResidentBytes();
    ASSERT_GT (before, 0) << "no VmHWM in /proc/self/status";
    const auto started = std::chrono::steady_clock::now();

    auto result = juce::Result::ok();
    const auto reader = LossyStreamReader::open (file, result);
    ASSERT_NE (reader, nullptr) << result.getErrorMessage();
    const auto wholeBytes = reader->lengthInSamples * (juce::int64) reader->numChannels * (juce::int64) sizeof (float);
    ASSERT_GT (reader->lengthInSamples, (juce::int64) (9 * 60 * 44100));

    juce::FileOutputStream out (scratch / "out.mp3");
    LossyStreamEncoder encoder;
    ASSERT_TRUE (encoder.openFile ({ LossyCodec::mp3, 128 }, 2, reader->sampleRate, {}, out).wasOk());
    juce::int64 roundTripped = 0;
    StreamingRoundTrip roundTrip;
    ASSERT_TRUE (roundTrip.open ({ LossyCodec::mp3, 128 }, 2, reader->sampleRate,
                                 [&] (const float* const*, int, int n) { roundTripped += n; }).wasOk());

    juce::AudioBuffer<float> block (2, 4096);
    for (juce::int64 position = 0; position < reader->lengthInSamples; position += block.getNumSamples())
    {
        ASSERT_TRUE (reader->read (&block, 0, block.getNumSamples(), position, true, true));
        ASSERT_TRUE (encoder.write (block.getArrayOfReadPointers(), block.getNumSamples()).wasOk());
        ASSERT_TRUE (roundTrip.write (block.getArrayOfReadPointers(), block.getNumSamples()).wasOk());
    }
    ASSERT_TRUE (encoder.finish().wasOk());
    ASSERT_TRUE (roundTrip.finish().wasOk());
    EXPECT_GE (roundTripped, reader->lengthInSamples);

    const auto growth = peakResidentBytes() - before;
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    std::cout << "  " << wholeBytes / 1000000 << " MB as float; peak resident memory grew by " << growth / 1000000.0
              << " MB in " << seconds << " s\n";
    EXPECT_LT (growth, 32 * 1000 * 1000);
    EXPECT_LT (growth * 10, wholeBytes);
}
}
} // namespace krel
