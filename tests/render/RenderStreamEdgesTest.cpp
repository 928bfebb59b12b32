// A file cut in the middle of a loud song starts and ends at full level. A meter reads it with
// silence before and after, and so does this test: the rendered file's true peak stays at the
// ceiling at both ends, by an ideal reconstruction and in the tool's own report.
#include "render/AudioFixtures.h"
#include "render/ToolRunner.h"
#include "support/SincUpsampler.h"

#include <cmath>

#include <gtest/gtest.h>

namespace krel
{
using namespace juce;

namespace
{
    struct EdgeRender
    {
        const char* quality;
        const char* phase;
        const char* mode;
    };

    void PrintTo (const EdgeRender& c, std::ostream* os) { *os << c.quality << " " << c.phase << " " << c.mode; }

    // The loudest stretch of a song, beginning and ending on its largest sample, 6 dB over full scale.
    AudioBuffer<float> cutOnItsPeaks()
    {
        const auto song = materialAt (1, 44100.0, 6.0);
        int loudest = 0;
        for (int i = 0; i < song.getNumSamples(); ++i)
            if (std::abs (song.getSample (0, i)) > std::abs (song.getSample (0, loudest)))
                loudest = i;

        // From the peak on, then the same stretch backwards so that it ends on the peak too.
        const int half = std::min (song.getNumSamples() - loudest, 30000);
        AudioBuffer<float> cut (song.getNumChannels(), 2 * half);
        for (int k = 0; k < cut.getNumChannels(); ++k)
            for (int i = 0; i < half; ++i)
            {
                cut.setSample (k, i, song.getSample (k, loudest + i));
                cut.setSample (k, 2 * half - 1 - i, song.getSample (k, loudest + i));
            }
        return cut;
    }

    // Ideal reconstruction over [begin, end) of the file, everything outside it silent, in dB.
    double truePeakDb (const AudioBuffer<float>& audio, int begin, int end)
    {
        double peak = 0.0;
        for (int k = 0; k < audio.getNumChannels(); ++k)
        {
            const float* samples = audio.getReadPointer (k);
            const std::vector<double> channel (samples, samples + audio.getNumSamples());
            peak = std::max (peak, sinc_upsampler::truePeak (channel, (std::size_t) begin, (std::size_t) end, 16));
        }
        return 20.0 * std::log10 (peak);
    }

    class RenderStreamEdges : public ::testing::TestWithParam<EdgeRender> {};
}

TEST_P (RenderStreamEdges, OutputTruePeakHoldsAtTheFilesEdges)
{
    constexpr double ceilingDb = -6.0;
    const auto& c = GetParam();
    const auto input = cutOnItsPeaks();
    ASSERT_GT (referenceTruePeakDb (input), 5.0);

    ScratchFolder folder;
    writeAudioFile (folder / "in.wav", input, 44100.0, 32);
    const auto result = runRender ({ "--json", "--ceiling", "-6", "--quality", c.quality, "--phase", c.phase,
                                     "--mode", c.mode, "--bits", "32f", pathOf (folder / "in.wav"), pathOf (folder / "out.wav") });
    ASSERT_EQ (result.status, 0) << result.err;

    const auto output = readAudioFile (folder / "out.wav");
    ASSERT_TRUE (output.valid);
    ASSERT_EQ (output.audio.getNumSamples(), input.getNumSamples());

    // Each end on its own, so a report of the whole names the end that fails.
    constexpr int edge = 2048;
    const int n = output.audio.getNumSamples();
    EXPECT_LE (truePeakDb (output.audio, 0, edge), ceilingDb + 0.05) << "at the start";
    EXPECT_LE (truePeakDb (output.audio, n - edge, n), ceilingDb + 0.05) << "at the end";
    EXPECT_LE (referenceTruePeakDb (output.audio), ceilingDb + 0.05);

    const auto report = parseJson (result.out);
    ASSERT_TRUE (report["output_true_peak_dbtp"].isDouble()) << result.out;
    EXPECT_LE ((double) report["output_true_peak_dbtp"], ceilingDb + 0.005);
}

INSTANTIATE_TEST_SUITE_P (Qualities, RenderStreamEdges,
    ::testing::Values (EdgeRender { "x1", "linear", "hard" }, EdgeRender { "x4", "linear", "hard" },
                       EdgeRender { "x16", "linear", "hybrid" }, EdgeRender { "x4", "minimum", "pro" }));
} // namespace krel
