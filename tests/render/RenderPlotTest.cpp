// --plot: the picture beside the output, drawn with no display at all, read back by pixels: the
// quiet half stays grey below its level, the loud half is cut at the ceiling line in the accent
// colour, and the short-term loudness runs at the level the report gives.
#include "render/AudioFixtures.h"
#include "render/ToolRunner.h"
#include "tools/PlotLayout.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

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
}
} // namespace krel
