/*
 * Builds what the codec tests share: a 3 s music excerpt from the first music entry of the ceiling
 * material, a temporary folder removed with its contents on destruction, a child-process runner
 * that keeps stdout, planar audio from interleaved float bytes, and shift-aware comparisons.
 * bestLag and snrDb walk the same overlap of reference[i] and test[i + lag], so a lag found by one
 * lines samples up the same way in the other.
 */
#include "codec/CodecTestSupport.h"

#include "ceiling/CeilingMaterial.h"

#include <cmath>
#include <cstring>

namespace krel
{
namespace codec_test
{
juce::AudioBuffer<float> music (double sampleRate)
{
    const Material* song = nullptr;
    for (const auto& m : ceilingMaterials())
        if (m.kind == MaterialKind::music && song == nullptr)
            song = &m;
    // Without a music entry no excerpt can be made, so this throws instead of returning an empty
    // buffer.
    if (song == nullptr)
        throw std::runtime_error ("no music in the ceiling material");
    const auto& signal = materialSignal (*song, sampleRate);
    // At 44100 Hz the cap is 132300 samples; a shorter signal is kept whole.
    const int length = std::min (signal.getNumSamples(), (int) (3.0 * sampleRate));
    juce::AudioBuffer<float> out (signal.getNumChannels(), length);
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        for (int i = 0; i < length; ++i)
            out.setSample (ch, i, (float) signal.getSample (ch, i));
    return out;
}

ScratchFolder::ScratchFolder()
    : folder (juce::File::createTempFile ("krel-codec-test"))
{
    folder.createDirectory();
}

ScratchFolder::~ScratchFolder()
{
    folder.deleteRecursively();
}

ProcessOutput run (const juce::StringArray& arguments)
{
    ProcessOutput result;
    juce::ChildProcess process;
    // A start failure leaves exitCode at its default of -1 with no output.
    if (! process.start (arguments, juce::ChildProcess::wantStdOut))
        return result;
    char buffer[65536];
    for (;;)
    {
        // Reading stops once readProcessOutput gives zero or less, after which the code waits for
        // the child to finish.
        const int got = process.readProcessOutput (buffer, (int) sizeof (buffer));
        if (got <= 0)
            break;
        result.out.append (buffer, (size_t) got);
    }
    // The wait is capped at 60 s before the exit code is read.
    process.waitForProcessToFinish (60000);
    result.exitCode = (int) process.getExitCode();
    return result;
}

juce::AudioBuffer<float> deinterleave (const juce::MemoryBlock& bytes, int channels)
{
    // A trailing partial frame is dropped: 20 bytes of stereo are 5 floats, so 2 frames.
    const int frames = (int) (bytes.getSize() / sizeof (float) / (size_t) channels);
    juce::AudioBuffer<float> out (channels, frames);
    const auto* data = static_cast<const char*> (bytes.getData());
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
        {
            float value;
            // memcpy reads each float without needing the block to be float-aligned.
            std::memcpy (&value, data + ((size_t) i * (size_t) channels + (size_t) ch) * sizeof (float), sizeof (float));
            out.setSample (ch, i, value);
        }
    return out;
}

namespace
{
    // Sums over the overlap of reference[i] and test[i + lag].
    template <typename F>
    void overlap (const juce::AudioBuffer<float>& reference, const juce::AudioBuffer<float>& test, int lag, F&& f)
    {
        // With lag 3 and both buffers 10 long, i runs from 0 to 6 and test from 3 to 9; with lag
        // -2, i runs from 2 to 9.
        const int first = std::max (0, -lag);
        const int last = std::min (reference.getNumSamples(), test.getNumSamples() - lag);
        for (int ch = 0; ch < std::min (reference.getNumChannels(), test.getNumChannels()); ++ch)
            for (int i = first; i < last; ++i)
                f (ch, (double) reference.getSample (ch, i), (double) test.getSample (ch, i + lag));
    }
}

int bestLag (const juce::AudioBuffer<float>& reference, const juce::AudioBuffer<float>& test, int maxLag)
{
    int best = 0;
    // The strict comparison below keeps the most negative lag among equal sums.
    double bestSum = -1e300;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        overlap (reference, test, lag, [&] (int, double r, double t) { sum += r * t; });
        if (sum > bestSum)
            bestSum = sum, best = lag;
    }
    return best;
}

double snrDb (const juce::AudioBuffer<float>& reference, const juce::AudioBuffer<float>& test, int lag)
{
    double signal[2] {}, error[2] {};
    overlap (reference, test, lag, [&] (int ch, double r, double t)
    {
        signal[ch & 1] += r * r;
        error[ch & 1] += (r - t) * (r - t);
    });
    // With no channel compared the result stays 1e9; the 1e-30 floor keeps an exact match finite.
    double worst = 1e9;
    for (int ch = 0; ch < std::min (2, std::min (reference.getNumChannels(), test.getNumChannels())); ++ch)
        worst = std::min (worst, 10.0 * std::log10 (signal[ch] / std::max (error[ch], 1e-30)));
    return worst;
}

AudioTags someTags()
{
    return { juce::CharPointer_UTF8 ("Caf\xc3\xa9 Title"), "Some Artist", "An Album", "3/12", "2024" };
}
}
} // namespace krel
