/*
 * Builds and checks the audio that the render tests give to krel-render. It writes and reads files
 * through JUCE's formats, makes repeatable test signals, scales ceiling material and gives an
 * independent true-peak reference. Each generator seeds its own Random or uses none, so the same
 * arguments always give the same samples. The wav_bytes helpers work together: format() makes a
 * 'fmt ' body, chunk() wraps it and the sample bytes from integers(), floats() or doubles(), and
 * file() joins the chunks under a RIFF header. quantised() gives what a reader returns for
 * integers().
 */
#include "render/AudioFixtures.h"

#include "ceiling/CeilingMaterial.h"
#include "support/SincUpsampler.h"
#include "support/TestSignals.h"

#include <cmath>
#include <cstring>

namespace krel
{
using namespace juce;

namespace
{
    // Picks the JUCE format by the file's extension. Any extension other than flac, aif or aiff,
    // and no extension at all, gets WAV.
    std::unique_ptr<AudioFormat> formatFor (const File& file)
    {
        if (file.hasFileExtension ("flac"))
            return std::make_unique<FlacAudioFormat>();
        if (file.hasFileExtension ("aif;aiff"))
            return std::make_unique<AiffAudioFormat>();
        return std::make_unique<WavAudioFormat>();
    }
}

void writeAudioFile (const File& file, const AudioBuffer<float>& audio, double sampleRate, int bits)
{
    // JUCE output streams append to whatever a file already holds, so the old file is removed
    // first. Without this step a rewrite would leave stale bytes behind the new audio.
    file.deleteFile();
    auto format = formatFor (file);
    auto stream = file.createOutputStream();
    jassert (stream != nullptr);

    std::unique_ptr<AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate,
                                                                        (unsigned int) audio.getNumChannels(),
                                                                        bits, {}, 0));
    jassert (writer != nullptr);
    // Once the writer exists it owns the stream, so the unique_ptr gives the stream up. The writer
    // completes the file when it is destroyed at the end of this function.
    stream.release();
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

AudioFileContents readAudioFile (const File& file)
{
    // This is returned unchanged, with valid false and an empty buffer, when no reader can be made
    // for the file.
    AudioFileContents contents;
    auto format = formatFor (file);
    std::unique_ptr<AudioFormatReader> reader (format->createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        return contents;

    contents.sampleRate = reader->sampleRate;
    contents.bits = (int) reader->bitsPerSample;
    contents.isFloat = reader->usesFloatingPointData;
    // The buffer takes the file's full length and channel count. valid then reports whether the
    // read of all of it succeeded.
    contents.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    contents.valid = reader->read (contents.audio.getArrayOfWritePointers(), contents.audio.getNumChannels(), 0,
                                   contents.audio.getNumSamples());
    return contents;
}

namespace
{
    // Windowed-sinc low-pass at 0.3 of the sample rate: the kind of top end a mix has, with nothing
    // left near Nyquist where no true-peak measurement is exact.
    std::vector<double> lowPassed (const std::vector<double>& x)
    {
        // 49 taps, n from -24 to 24, centred on the output sample so the filter adds no delay.
        constexpr int half = 24;
        constexpr double cutoff = 0.3;
        std::vector<double> taps;
        for (int n = -half; n <= half; ++n)
        {
            // Raised-cosine window that would reach zero at n = ±25, one step past the outermost
            // taps, so the end taps are small but not zero.
            const double window = 0.5 + 0.5 * std::cos (MathConstants<double>::pi * n / (half + 1));
            // Ideal low-pass impulse response for a cutoff of 0.3 cycles per sample; at n = 0 its
            // limit is 2 × 0.3 = 0.6.
            const double sinc = n == 0 ? 2.0 * cutoff
                                       : std::sin (MathConstants<double>::twoPi * cutoff * n) / (MathConstants<double>::pi * n);
            taps.push_back (window * sinc);
        }

        std::vector<double> y (x.size(), 0.0);
        // Direct convolution, y[i] = Σ taps[j + 24] · x[i − j]. Samples before the start or past
        // the end count as zero, so the first and last 24 outputs see fewer inputs.
        for (size_t i = 0; i < x.size(); ++i)
            for (int j = -half; j <= half; ++j)
                if (const auto source = (long) i - j; source >= 0 && source < (long) x.size())
                    y[i] += taps[(size_t) (j + half)] * x[(size_t) source];
        return y;
    }

    // Raised-cosine fades at both ends, so the signal does not start or stop with a step.
    void fadeEnds (AudioBuffer<float>& audio)
    {
        const int frames = audio.getNumSamples();
        // The fade is at most 240 frames (5 ms at 48 kHz) and never more than a quarter of the
        // buffer, so the two ramps never overlap. Fewer than 4 frames gives no fade at all.
        const int fade = std::min (240, frames / 4);
        for (int i = 0; i < fade; ++i)
        {
            const auto gain = (float) test_signals::raisedCosineFadeIn (i, fade);
            for (int k = 0; k < audio.getNumChannels(); ++k)
            {
                audio.setSample (k, i, audio.getSample (k, i) * gain);
                // The same gain goes on frame i and on its mirror frames − 1 − i, so the fade-out
                // is the fade-in reversed.
                audio.setSample (k, frames - 1 - i, audio.getSample (k, frames - 1 - i) * gain);
            }
        }
    }
}

AudioBuffer<float> makeOversSignal (int channels, int frames, double sampleRate)
{
    AudioBuffer<float> audio (channels, frames);
    // Fixed seed, so every call draws the same noise. Channel k draws after the channels before
    // it, so each channel carries different noise.
    Random random (7);
    // Integer division: any remainder frames go to the last, tonal section.
    const int third = frames / 3;

    for (int k = 0; k < channels; ++k)
    {
        std::vector<double> noise ((size_t) frames);
        for (auto& n : noise)
            n = random.nextDouble() * 2.0 - 1.0;
        noise = lowPassed (noise);

        for (int i = 0; i < frames; ++i)
        {
            double x;
            if (i < third)
                x = 1.6 * std::sin (MathConstants<double>::halfPi * i + MathConstants<double>::pi / 4.0 + k * MathConstants<double>::halfPi);
            else if (i < 2 * third)
                x = 1.5 * noise[(size_t) i];
            else
                x = 1.9 * std::sin (MathConstants<double>::twoPi * 997.0 * i / sampleRate + 0.5 * k);

            audio.setSample (k, i, (float) x);
        }
    }

    fadeEnds (audio);
    return audio;
}

AudioBuffer<float> makeQuietSignal (int channels, int frames, double sampleRate)
{
    AudioBuffer<float> audio (channels, frames);

    for (int k = 0; k < channels; ++k)
        for (int i = 0; i < frames; ++i)
        {
            double x = 0.0;
            // Three tones of amplitude 0.03 each (about −30.5 dBFS), whose sum can never exceed
            // 0.09 (about −20.9 dBFS). Phase offsets of 1 rad per channel and f × 10⁻³ rad per
            // tone keep the channels and tones apart.
            for (double f : { 499.0, 1499.0, 3100.0 })
                x += 0.03 * std::sin (MathConstants<double>::twoPi * f * i / sampleRate + k + f * 1.0e-3);
            audio.setSample (k, i, (float) x);
        }

    fadeEnds (audio);
    return audio;
}

AudioBuffer<double> toDouble (const AudioBuffer<float>& audio)
{
    AudioBuffer<double> out (audio.getNumChannels(), audio.getNumSamples());
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            out.setSample (c, i, (double) audio.getSample (c, i));
    return out;
}

double referenceTruePeakDb (const AudioBuffer<float>& audio)
{
    // Floor of the result: silence, or a buffer with no channels, gives −100, and any lower
    // reading is lifted to it.
    double peak = -100.0;
    for (int k = 0; k < audio.getNumChannels(); ++k)
    {
        const float* samples = audio.getReadPointer (k);
        // Each channel is copied into doubles for the upsampler; the 16 passed below is the
        // oversampling factor.
        const std::vector<double> channel (samples, samples + audio.getNumSamples());
        peak = std::max (peak, sinc_upsampler::truePeakDb (channel, 16));
    }
    return peak;
}

AudioBuffer<float> materialAt (int materialIndex, double sampleRate, double gainDb)
{
    const auto& source = materialSignal (ceilingMaterials()[(size_t) materialIndex], sampleRate);
    // Converts dB to linear amplitude; for example, −6 dB gives 10^(−0.3) ≈ 0.501.
    const double gain = std::pow (10.0, gainDb / 20.0);
    AudioBuffer<float> audio (source.getNumChannels(), source.getNumSamples());
    for (int k = 0; k < audio.getNumChannels(); ++k)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (k, i, (float) (gain * source.getSample (k, i)));
    return audio;
}

AudioBuffer<float> pinkNoiseAndSine (double sampleRate, double seconds, double gainDb)
{
    // Truncated; for example, 48000 Hz × 2.5 s gives 120000 frames.
    const int frames = (int) (sampleRate * seconds);
    // 50 ms of linear ramp at each end, which is 2400 frames at 48 kHz.
    const int fade = (int) (0.05 * sampleRate);
    const double gain = std::pow (10.0, gainDb / 20.0);
    AudioBuffer<float> audio (2, frames);
    // Fixed seed, so the noise repeats from call to call. The second channel continues the
    // sequence, so its noise is independent of the first.
    Random random (20261214);
    for (int k = 0; k < 2; ++k)
    {
        // Paul Kellet's economy pink filter over white noise: within 0.5 dB of -3 dB/octave across the band.
        double b0 = 0.0, b1 = 0.0, b2 = 0.0;
        for (int i = 0; i < frames; ++i)
        {
            const double white = 2.0 * random.nextDouble() - 1.0;
            // Three leaky integrators with different time constants, plus a direct share of the
            // white sample, sum to a roughly pink spectrum; 0.044 scales that sum down.
            b0 = 0.99765 * b0 + white * 0.0990460;
            b1 = 0.96300 * b1 + white * 0.2965164;
            b2 = 0.57000 * b2 + white * 1.0526913;
            const double pink = (b0 + b1 + b2 + white * 0.1848) * 0.044;
            // Amplitude 0.12 (about −18.4 dBFS peak), with the same phase in both channels.
            const double tone = 0.12 * std::sin (2.0 * MathConstants<double>::pi * 440.0 * i / sampleRate);
            // Linear ramp by distance to the nearer end: 0 on the first and last frames, and 1
            // from `fade` frames in.
            const double edge = std::min (1.0, std::min (i, frames - 1 - i) / (double) fade);
            audio.setSample (k, i, (float) (gain * edge * (pink + tone)));
        }
    }
    return audio;
}

var parseJson (const std::string& text)
{
    var parsed;
    // JSON::parse reports success in its Result. On failure, any partly filled value is dropped in
    // favour of a void var.
    return JSON::parse (String (text), parsed).wasOk() ? parsed : var();
}

//==============================================================================
namespace
{
    void appendLittleEndian (MemoryBlock& block, uint64 value, int bytes)
    {
        // Lowest byte first, and only the low `bytes` bytes are written. A negative int64 cast to
        // uint64 therefore comes out as two's complement of that width; for example, −5 in 3 bytes
        // gives FB FF FF.
        for (int i = 0; i < bytes; ++i)
        {
            const auto byte = (uint8) (value >> (8 * i));
            block.append (&byte, 1);
        }
    }

    // The integer code of a sample at `bits`, rounded and kept in range.
    int64 integerCode (float sample, int bits)
    {
        // full is 2^(bits−1), for example 32768 at 16 bits. Codes run from −full to full − 1, so
        // +1.0 becomes 32767 and −1.0 becomes −32768.
        const double full = std::ldexp (1.0, bits - 1);
        // The value is rounded before it is clamped, and std::round takes halves away from zero.
        return (int64) jlimit (-full, full - 1.0, std::round ((double) sample * full));
    }
}

MemoryBlock wav_bytes::chunk (const char* id, const MemoryBlock& body, std::optional<uint32> declaredSize)
{
    // Takes the first four chars of id, with no terminator.
    MemoryBlock block (id, 4);
    // The size field counts the body only, not the pad byte. declaredSize replaces it to make
    // headers that state a wrong size.
    appendLittleEndian (block, declaredSize.value_or ((uint32) body.getSize()), 4);
    block.append (body.getData(), body.getSize());
    // RIFF keeps chunks at even offsets. A 3-byte body gives 4 + 4 + 3 + 1 = 12 bytes, with a size
    // field of 3.
    if (body.getSize() % 2 != 0)
        appendLittleEndian (block, 0, 1);
    return block;
}

MemoryBlock wav_bytes::format (int tag, int channels, int sampleRate, int bits, int subTag)
{
    // For example, 2 channels of 24 bits give 6 bytes per frame, and the byte rate below is 48000
    // × 6 = 288000.
    const int bytesPerFrame = channels * bits / 8;
    MemoryBlock body;
    appendLittleEndian (body, (uint64) tag, 2);
    appendLittleEndian (body, (uint64) channels, 2);
    appendLittleEndian (body, (uint64) sampleRate, 4);
    appendLittleEndian (body, (uint64) (sampleRate * bytesPerFrame), 4);
    appendLittleEndian (body, (uint64) bytesPerFrame, 2);
    appendLittleEndian (body, (uint64) bits, 2);
    // The extension adds 24 bytes to the 16-byte basic body, 40 in all, which matches cbSize 22
    // plus the 2 bytes of cbSize itself.
    if (tag == 0xfffe)
    {
        static const uint8 guidTail[14] { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        appendLittleEndian (body, 22, 2);                         // cbSize
        appendLittleEndian (body, (uint64) bits, 2);              // valid bits
        // Any channel count other than 2 gets mask 4.
        appendLittleEndian (body, channels == 2 ? 3u : 4u, 4);    // front left and right, or centre
        // The subformat's first two bytes come from subTag; the fixed table supplies its other 14.
        appendLittleEndian (body, (uint64) subTag, 2);
        body.append (guidTail, sizeof (guidTail));
    }
    return body;
}

MemoryBlock wav_bytes::file (const std::vector<MemoryBlock>& chunks, std::optional<uint32> declaredSize, const char* riffId)
{
    // The RIFF size covers "WAVE" and every chunk. The chunks are joined in the caller's order
    // with no checks, which is how out-of-order files are made.
    MemoryBlock body ("WAVE", 4);
    for (const auto& c : chunks)
        body.append (c.getData(), c.getSize());

    MemoryBlock block (riffId, 4);
    appendLittleEndian (block, declaredSize.value_or ((uint32) body.getSize()), 4);
    block.append (body.getData(), body.getSize());
    return block;
}

MemoryBlock wav_bytes::integers (const AudioBuffer<float>& audio, int bits)
{
    MemoryBlock block;
    // Frame by frame, and channel after channel within each frame, which gives the interleaved
    // order WAV stores.
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int k = 0; k < audio.getNumChannels(); ++k)
        {
            const auto code = integerCode (audio.getSample (k, i), bits);
            // 8-bit WAV is unsigned, so codes −128…127 are shifted to 0…255. Other widths keep
            // two's complement in bits / 8 bytes.
            appendLittleEndian (block, (uint64) (bits == 8 ? code + 128 : code), bits / 8);
        }
    return block;
}

MemoryBlock wav_bytes::floats (const AudioBuffer<float>& audio)
{
    MemoryBlock block;
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int k = 0; k < audio.getNumChannels(); ++k)
        {
            uint32 bits;
            const float sample = audio.getSample (k, i);
            // The float's bit pattern is copied and written byte by byte, so the data is
            // little-endian whatever the host's byte order.
            std::memcpy (&bits, &sample, sizeof (bits));
            appendLittleEndian (block, bits, 4);
        }
    return block;
}

MemoryBlock wav_bytes::doubles (const std::vector<double>& interleaved)
{
    MemoryBlock block;
    // The samples arrive already interleaved and are written in the order given.
    for (const double sample : interleaved)
    {
        uint64 bits;
        std::memcpy (&bits, &sample, sizeof (bits));
        appendLittleEndian (block, bits, 8);
    }
    return block;
}

AudioBuffer<float> wav_bytes::quantised (const AudioBuffer<float>& audio, int bits)
{
    AudioBuffer<float> out (audio.getNumChannels(), audio.getNumSamples());
    for (int k = 0; k < audio.getNumChannels(); ++k)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            out.setSample (k, i, (float) std::ldexp ((double) integerCode (audio.getSample (k, i), bits), 1 - bits));
    return out;
}
} // namespace krel
