// --plot: the picture beside the output, drawn with no display at all, read back by pixels: the
// quiet half stays grey below its level, the loud half is cut at the ceiling line in the accent
// colour, and the short-term loudness runs at the level the report gives; the cut strip and the
// largest cut ignore the make-up gain, DELTA and bypass.
#include "render/AudioFixtures.h"
#include "render/ToolRunner.h"
#include "tools/PlotLayout.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cmath>

namespace krel
{
using namespace juce;

namespace
{
    bool isAccent (Colour c)   { return c.getBlue() > 150 && c.getBlue() > c.getRed() + 60; }
    bool isGreyFill (Colour c) { return c.getRed() > 90 && std::abs ((int) c.getRed() - (int) c.getBlue()) < 24; }
    bool isBright (Colour c)   { return c.getRed() > 170 && c.getGreen() > 170 && c.getBlue() > 170; }

    // Two seconds of quiet tones (peaks near -21 dBFS), then two of loud overs (near +6 dBFS).
    AudioBuffer<float> quietThenLoud()
    {
        constexpr int half = 96000;
        AudioBuffer<float> audio (2, 2 * half);
        const auto quiet = makeQuietSignal (2, half, 48000.0);
        const auto loud = makeOversSignal (2, half, 48000.0);
        for (int k = 0; k < 2; ++k)
        {
            audio.copyFrom (k, 0, quiet, k, 0, half);
            audio.copyFrom (k, half, loud, k, 0, half);
        }
        return audio;
    }

    struct PlotCase
    {
        const char* name;
        double ceilingDb;
        double quietPeakDb;   // the quiet half's peaks stay below this, after drive
        std::vector<std::string> options;
    };

    void PrintTo (const PlotCase& c, std::ostream* os)   { *os << c.name; }

    const PlotCase plotCases[] {
        { "CeilingMinus3",  -3.0, -19.0, {} },
        { "DrivenClassic",  -9.0, -13.0, { "--drive", "6", "--mode", "classic" } },
    };

    class RenderPlot : public ::testing::TestWithParam<PlotCase> {};

    TEST_P (RenderPlot, ShowsTheCeilingTheCutAndTheLoudnessWithoutADisplay)
    {
        const auto& c = GetParam();
        ScratchFolder folder;
        writeAudioFile (folder / "in.wav", quietThenLoud(), 48000.0, 32);

        auto args = c.options;
        for (const auto& a : { std::string ("--plot"), std::string ("--json"), std::string ("--ceiling"),
                               std::to_string (c.ceilingDb), pathOf (folder / "in.wav"), pathOf (folder / "out.wav") })
            args.push_back (a);
        const auto result = runRender (args, Display::none);
        ASSERT_EQ (result.status, 0) << result.err;
        const auto report = parseJson (result.out);

        const auto image = ImageFileFormat::loadFrom (folder / "out.png");
        ASSERT_TRUE (image.isValid());
        ASSERT_EQ (image.getWidth(), PlotLayout::width);
        ASSERT_EQ (image.getHeight(), PlotLayout::height);

        constexpr int left = PlotLayout::plotLeft, width = PlotLayout::plotWidth;
        const int ceilingRow = (int) PlotLayout::yForDb ((float) c.ceilingDb);   // drawn one pixel high
        const auto pixel = [&] (int x, int y) { return image.getPixelAt (x, y); };

        // The ceiling: one accent line across the whole plot.
        int lineColumns = 0;
        for (int x = left; x < left + width; ++x)
            lineColumns += isAccent (pixel (x, ceilingRow)) ? 1 : 0;
        EXPECT_GT (lineColumns, width * 98 / 100);

        // Columns of the quiet half (leaving a margin at the switch) and the loud half.
        const int quietEnd = left + width * 45 / 100, loudStart = left + width * 55 / 100;
        const int top = PlotLayout::levelTop, bottom = PlotLayout::levelTop + PlotLayout::levelHeight;
        const int quietTop = (int) PlotLayout::yForDb ((float) c.quietPeakDb);
        int quietCut = 0, quietAboveItsLevel = 0, quietFilled = 0, loudColumnsCut = 0, outputAboveCeiling = 0;

        for (int x = left; x < left + width; ++x)
        {
            bool columnCut = false;
            for (int y = top; y < bottom; ++y)
            {
                if (std::abs (y - ceilingRow) <= 1)
                    continue;
                const auto p = pixel (x, y);
                if (x < quietEnd)
                {
                    quietCut += isAccent (p) ? 1 : 0;
                    quietAboveItsLevel += isGreyFill (p) && y < quietTop ? 1 : 0;
                    quietFilled += isGreyFill (p) && y > quietTop + 20 ? 1 : 0;
                }
                else if (x >= loudStart)
                {
                    // The cut reaches up to the input's peak, over the ceiling; the output stays under it.
                    columnCut = columnCut || (isAccent (p) && y < ceilingRow - 1);
                    outputAboveCeiling += isGreyFill (p) && y < ceilingRow - 1 ? 1 : 0;
                }
            }
            loudColumnsCut += columnCut ? 1 : 0;
        }

        EXPECT_EQ (quietCut, 0) << "nothing reaches the ceiling in the quiet half";
        EXPECT_EQ (quietAboveItsLevel, 0) << "the quiet half's peaks are drawn at their level";
        EXPECT_GT (quietFilled, 100);
        EXPECT_GT (loudColumnsCut, (left + width - loudStart) / 2) << "the loud half is cut";
        EXPECT_EQ (outputAboveCeiling, 0) << "the output's peaks are drawn under the ceiling";

        // The cut strip in the accent colour under the loud half only.
        int stripQuiet = 0, stripLoud = 0;
        for (int x = left; x < left + width; ++x)
            for (int y = PlotLayout::cutTop; y < PlotLayout::cutTop + PlotLayout::cutHeight; ++y)
                (x < quietEnd ? stripQuiet : stripLoud) += isAccent (pixel (x, y)) && (x < quietEnd || x >= loudStart) ? 1 : 0;
        EXPECT_EQ (stripQuiet, 0);
        EXPECT_GT (stripLoud, 1000);

        // The output's short-term loudness peaks where the report says, within a few pixels.
        ASSERT_TRUE (report["output_max_short_term_lufs"].isDouble()) << result.out;
        const int expectedRow = (int) PlotLayout::yForLufs ((float) (double) report["output_max_short_term_lufs"]);
        int highestTraceRow = PlotLayout::loudnessTop + PlotLayout::loudnessHeight;
        for (int x = left + 2; x < left + width - 2; ++x)
            for (int y = PlotLayout::loudnessTop; y < PlotLayout::loudnessTop + PlotLayout::loudnessHeight; ++y)
                if (isBright (pixel (x, y)))
                    highestTraceRow = std::min (highestTraceRow, y);
        EXPECT_NEAR (highestTraceRow, expectedRow, 3);

        // The figures line is there: text in the band above the plot.
        int textPixels = 0;
        for (int x = 0; x < PlotLayout::width; ++x)
            for (int y = 26; y < 44; ++y)
                textPixels += isBright (pixel (x, y)) ? 1 : 0;
        EXPECT_GT (textPixels, 300);
    }

    INSTANTIATE_TEST_SUITE_P (Table, RenderPlot, ::testing::ValuesIn (plotCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    //==============================================================================
    // The largest cut and the cut strip are what the clipper and the guard took away, whatever follows
    // them: the make-up gain, DELTA (which lets the guard rest: the clipper's share alone) and bypass.
    struct CutRender
    {
        double maxCutDb = 0.0;
        double deltaCutDb = 0.0;         // the input against the input minus the output, read from the files
        std::vector<int> stripColumns;   // accent pixels in each column of the cut strip
        std::string report;
    };

    // With DELTA the output is what was taken away: the largest drop, every 2.5 ms, from the input's
    // peak to the peak of the input minus the output. The 2.5 ms stretches are counted from the
    // plug-in's first sample, `latency` before the output's, as its own history counts them.
    double deltaCutFromFiles (const AudioBuffer<float>& input, const AudioBuffer<float>& output, int latency)
    {
        constexpr int entry = 120;   // 2.5 ms at 48 kHz
        const auto dB = [] (float v) { return v > 0.0f ? std::max (20.0 * std::log10 ((double) v), -100.0) : -100.0; };
        double largest = 0.0;
        float in = 0.0f, kept = 0.0f;
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            for (int k = 0; k < output.getNumChannels(); ++k)
            {
                in = std::max (in, std::abs (input.getSample (k, i)));
                kept = std::max (kept, std::abs (input.getSample (k, i) - output.getSample (k, i)));
            }
            if ((i + latency + 1) % entry == 0)
            {
                largest = std::max (largest, dB (in) - dB (kept));
                in = kept = 0.0f;
            }
        }
        return largest;
    }

    CutRender renderCut (const std::vector<std::string>& options)
    {
        ScratchFolder folder;
        writeAudioFile (folder / "in.wav", quietThenLoud(), 48000.0, 32);
        auto args = options;
        for (const auto& a : { std::string ("--plot"), std::string ("--json"), std::string ("--ceiling"), std::string ("-3"),
                               pathOf (folder / "in.wav"), pathOf (folder / "out.wav") })
            args.push_back (a);
        const auto result = runRender (args, Display::none);
        EXPECT_EQ (result.status, 0) << result.err;

        CutRender cut;
        cut.report = result.out;
        const auto report = parseJson (result.out);
        cut.maxCutDb = report["max_cut_db"];
        const auto input = readAudioFile (folder / "in.wav"), output = readAudioFile (folder / "out.wav");
        EXPECT_TRUE (input.valid && output.valid);
        if (input.valid && output.valid)
            cut.deltaCutDb = deltaCutFromFiles (input.audio, output.audio, report["latency_samples"]);
        const auto image = ImageFileFormat::loadFrom (folder / "out.png");
        EXPECT_TRUE (image.isValid());
        for (int x = PlotLayout::plotLeft; x < PlotLayout::plotLeft + PlotLayout::plotWidth && image.isValid(); ++x)
        {
            int accent = 0;
            for (int y = PlotLayout::cutTop; y < PlotLayout::cutTop + PlotLayout::cutHeight; ++y)
                accent += isAccent (image.getPixelAt (x, y)) ? 1 : 0;
            cut.stripColumns.push_back (accent);
        }
        return cut;
    }

    const CutRender& plainCut()
    {
        static const auto plain = renderCut ({});
        return plain;
    }

    enum class ExpectedCut { asPlain, clipperAlone, none };

    struct CutCase
    {
        const char* name;
        std::vector<std::string> options;
        ExpectedCut expected;
    };

    void PrintTo (const CutCase& c, std::ostream* os)   { *os << c.name; }

    const CutCase cutCases[] {
        { "GainMinus6",      { "--gain", "-6" },               ExpectedCut::asPlain },
        { "Gain12",          { "--gain", "12" },               ExpectedCut::asPlain },
        { "Delta",           { "--delta" },                    ExpectedCut::clipperAlone },
        { "DeltaWithGain",   { "--delta", "--gain", "6" },     ExpectedCut::clipperAlone },
        { "Bypass",          { "--bypass" },                   ExpectedCut::none },
    };

    class RenderCutFigure : public ::testing::TestWithParam<CutCase> {};

    TEST_P (RenderCutFigure, IsWhatTheClipperTookWhateverFollowsIt)
    {
        const auto& c = GetParam();
        const auto& plain = plainCut();
        ASSERT_GT (plain.maxCutDb, 6.0) << "the overs near +6 dBFS come down to -3 dB: " << plain.report;
        ASSERT_LT (plain.maxCutDb, 15.0) << plain.report;

        const auto cut = renderCut (c.options);
        ASSERT_EQ (cut.stripColumns.size(), plain.stripColumns.size());
        int differentColumns = 0, stripPixels = 0;
        for (size_t x = 0; x < cut.stripColumns.size(); ++x)
        {
            differentColumns += std::abs (cut.stripColumns[x] - plain.stripColumns[x]) > 1 ? 1 : 0;
            stripPixels += cut.stripColumns[x];
        }

        switch (c.expected)
        {
            case ExpectedCut::asPlain:
                EXPECT_NEAR (cut.maxCutDb, plain.maxCutDb, 0.01) << cut.report;
                EXPECT_EQ (differentColumns, 0) << "the cut strip follows the make-up gain";
                break;
            case ExpectedCut::clipperAlone:
                // The guard rests under DELTA, so this is the clipper's share of the plain render's cut.
                EXPECT_NEAR (cut.maxCutDb, cut.deltaCutDb, 0.01) << cut.report;
                EXPECT_LE (cut.maxCutDb, plain.maxCutDb + 0.01) << cut.report;
                EXPECT_GT (cut.maxCutDb, plain.maxCutDb / 2) << cut.report;
                EXPECT_GT (stripPixels, 1000);
                break;
            case ExpectedCut::none:
                EXPECT_EQ (cut.maxCutDb, 0.0) << "the output is the input: " << cut.report;
                EXPECT_EQ (stripPixels, 0);
                break;
        }
    }

    INSTANTIATE_TEST_SUITE_P (Table, RenderCutFigure, ::testing::ValuesIn (cutCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });
}
} // namespace krel
