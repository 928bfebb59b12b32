// The decoder on files that are not clean lossy files: damaged ones must fail naming where, garbage
// must fail cleanly, and other formats FFmpeg reads (WAV, FLAC) must decode to what they hold.
#include "codec/CodecTestSupport.h"
#include "LossyDecoder.h"
#include "LossyEncoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <regex>

namespace krel
{
namespace
{
using namespace codec_test;

constexpr double rate = 44100.0;

juce::MemoryBlock encoded (LossyCodec codec)
{
    juce::MemoryOutputStream out;
    EncodeResult result;
    const auto encodedOk = LossyEncoder::encode ({ codec, 0 }, music (rate), rate, someTags(), out, result);
    EXPECT_TRUE (encodedOk.wasOk()) << encodedOk.getErrorMessage();
    return out.getMemoryBlock();
}

juce::MemoryBlock overwrittenMiddle (juce::MemoryBlock bytes)
{
    std::mt19937 random (7);
    auto* data = static_cast<unsigned char*> (bytes.getData());
    const size_t middle = bytes.getSize() / 2;
    for (size_t i = 0; i < 200; ++i)
        data[middle + i] = (unsigned char) random();
    return bytes;
}

// Cut at 60 %: inside a frame (an MP3 frame at these rates is over 400 bytes, an Ogg page kilobytes).
juce::MemoryBlock cutShort (const juce::MemoryBlock& bytes)
{
    return juce::MemoryBlock (bytes.getData(), bytes.getSize() * 6 / 10 + 3);
}

// Cut just before an MP3 frame header near 60 %: no partial frame, so only the frame count in the
// encoder's Info frame tells that frames are missing.
juce::MemoryBlock cutAtMp3Frame (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    for (size_t i = bytes.getSize() * 6 / 10; i + 4 < bytes.getSize(); ++i)
        if (data[i] == 0xff && (data[i + 1] & 0xfe) == 0xfa && (data[i + 2] & 0xf0) == 0xe0)   // MPEG-1 Layer III, 320 kbit/s
            return juce::MemoryBlock (data, i);
    ADD_FAILURE() << "no frame header found";
    return bytes;
}

juce::MemoryBlock pcmFile (juce::AudioFormat&& format, const juce::AudioBuffer<float>& audio)
{
    juce::MemoryBlock block;
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::MemoryOutputStream (block, false), rate, 2, 16, {}, 0));
        EXPECT_NE (writer, nullptr);
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    return block;
}

struct InputCase
{
    const char* name;
    const char* extension;
    std::function<juce::MemoryBlock()> bytes;
    const char* failure;   // a regular expression the message must match; null: it decodes
};

const char* const namesATime = "(damaged|cut short) (at|after) \\d+:\\d\\d\\.\\d{3}";

const InputCase inputCases[] {
    { "Mp3Overwritten", ".mp3", [] { return overwrittenMiddle (encoded (LossyCodec::mp3)); }, namesATime },
    { "Mp3Cut", ".mp3", [] { return cutShort (encoded (LossyCodec::mp3)); }, namesATime },
    { "Mp3CutAtFrame", ".mp3", [] { return cutAtMp3Frame (encoded (LossyCodec::mp3)); }, "^cut short at 0:01\\.\\d{3}: the file declares 0:03\\.0" },
    { "AacOverwritten", ".m4a", [] { return overwrittenMiddle (encoded (LossyCodec::aac)); }, namesATime },
    // The index (moov) comes last in an M4A we write, so a cut loses it: FFmpeg cannot open the file.
    { "AacCut", ".m4a", [] { return cutShort (encoded (LossyCodec::aac)); },
      "^damaged or cut short: FFmpeg takes it for QuickTime / MOV but cannot open it: .*moov atom not found" },
    { "OpusOverwritten", ".opus", [] { return overwrittenMiddle (encoded (LossyCodec::opus)); }, namesATime },
    { "OpusCut", ".opus", [] { return cutShort (encoded (LossyCodec::opus)); }, namesATime },
    { "VorbisOverwritten", ".ogg", [] { return overwrittenMiddle (encoded (LossyCodec::vorbis)); }, namesATime },
    { "VorbisCut", ".ogg", [] { return cutShort (encoded (LossyCodec::vorbis)); }, namesATime },
    { "Garbage", ".mp3", []
      {
          juce::MemoryBlock block (20000);
          std::mt19937 random (3);
          for (size_t i = 0; i < block.getSize(); ++i)
              block[i] = (char) random();
          return block;
      }, "^not an audio file: not WAV, AIFF, FLAC or another format FFmpeg reads$" },
    { "Empty", ".wav", [] { return juce::MemoryBlock(); }, "^it is empty \\(0 bytes\\)$" },
    { "Wav", ".wav", [] { return pcmFile (juce::WavAudioFormat(), music (rate)); }, nullptr },
    { "Flac", ".flac", [] { return pcmFile (juce::FlacAudioFormat(), music (rate)); }, nullptr },
    // A WAV whose data chunk declares more than the file holds.
    { "WavCut", ".wav", [] { return cutShort (pcmFile (juce::WavAudioFormat(), music (rate))); }, namesATime },
};

class DecoderInput : public ::testing::TestWithParam<InputCase> {};

TEST_P (DecoderInput, DecodesWhatItHoldsOrFailsSayingWhere)
{
    const auto& c = GetParam();
    const auto bytes = c.bytes();
    ScratchFolder scratch;
    const auto file = scratch / (juce::String ("in") + c.extension);
    ASSERT_TRUE (bytes.isEmpty() ? file.create().wasOk() : file.replaceWithData (bytes.getData(), bytes.getSize()));

    DecodedAudio fromFile, fromMemory;
    const auto result = LossyDecoder::decodeFile (file, fromFile);
    const auto memoryResult = LossyDecoder::decodeMemory (bytes, fromMemory);
    EXPECT_EQ (result.getErrorMessage(), memoryResult.getErrorMessage());
    if (c.failure != nullptr)
    {
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (std::regex_search (result.getErrorMessage().toStdString(), std::regex (c.failure)))
            << result.getErrorMessage();
        std::cout << "  " << result.getErrorMessage() << "\n";
        if (juce::String (c.name) == "Garbage" || juce::String (c.name) == "Empty")
        {
            EXPECT_FALSE (LossyDecoder::canDecode (file));
        }
        return;
    }
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_TRUE (LossyDecoder::canDecode (file));
    EXPECT_EQ (fromFile.sampleRate, rate);
    // The framework's own reader of the same bytes is the reference.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (bytes, false)));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> expected (2, (int) reader->lengthInSamples);
    reader->read (&expected, 0, expected.getNumSamples(), 0, true, true);
    ASSERT_EQ (fromFile.audio.getNumSamples(), expected.getNumSamples());
    ASSERT_EQ (fromFile.audio.getNumChannels(), 2);
    float largest = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (fromFile.audio.getSample (ch, i) - expected.getSample (ch, i)));
    EXPECT_LT (largest, 1e-6f);   // both are the 16-bit integers over 32768
}

std::string inputName (const ::testing::TestParamInfo<InputCase>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P (Table, DecoderInput, ::testing::ValuesIn (inputCases), inputName);
}
} // namespace krel
