/*
 * Tests CurveView and the geometry behind it. Parameterised cases check the plot's size and its
 * mapping from ceiling units to pixels. Expected dot positions are computed with ClipCurve and
 * CurveGeometry and then looked up in snapshots of the view. Further tests cover the dot's colour
 * in each mode, how the mode value is truncated, and the ceiling lines and curve. Each picture is
 * also saved as a PNG artefact.
 */
#include "ComponentTestSupport.h"

#include "components/CurveGeometry.h"
#include "components/CurveView.h"
#include "components/Palette.h"
#include "dsp/ClipCurve.h"

#include <optional>

namespace krel
{
namespace
{
    //==============================================================================
    struct SizeCase
    {
        // w and h are the component size; width, height and bottom are the expected plot size and
        // the pixel row of its bottom edge.
        int w, h;
        float width, height, bottom;
    };

    class CurvePlotSize : public ::testing::TestWithParam<SizeCase> {};

    TEST_P (CurvePlotSize, LeavesMarginsAndTheTitleLine)
    {
        const auto& c = GetParam();
        const auto plot = CurveGeometry::forSize (c.w, c.h);
        EXPECT_FLOAT_EQ (plot.width, c.width);
        EXPECT_FLOAT_EQ (plot.height, c.height);
        EXPECT_FLOAT_EQ (plot.bottom(), c.bottom);
    }

    // At 150×120 the plot is 16 pixels narrower and 34 shorter, with its top at 108 − 86 = 22. At
    // 16×34 or smaller the size collapses to zero, but the bottom stays at 22.
    INSTANTIATE_TEST_SUITE_P (Sizes, CurvePlotSize, ::testing::Values (
        SizeCase { 150, 120, 134.0f, 86.0f, 108.0f },   // the editor's inset
        SizeCase { 16, 34, 0.0f, 0.0f, 22.0f },
        SizeCase { 10, 10, 0.0f, 0.0f, 22.0f }));

    struct PointCase
    {
        double input, output;
        float x, y;
    };

    class CurvePlotPoints : public ::testing::TestWithParam<PointCase> {};

    TEST_P (CurvePlotPoints, MapsCeilingUnitsToPixels)
    {
        const auto plot = CurveGeometry::forSize (150, 120);
        EXPECT_FLOAT_EQ (plot.xForInput (GetParam().input), GetParam().x);
        EXPECT_FLOAT_EQ (plot.yForOutput (GetParam().output), GetParam().y);
    }

    // These values imply x = 8 + input / 2 × 134 and y = 108 − output / 1.25 × 86. So input 1
    // lands at 75, input 0.5 at 41.5, and output 1.25 at 22. Output is clamped to the range 0 to
    // 1.25.
    INSTANTIATE_TEST_SUITE_P (Points, CurvePlotPoints, ::testing::Values (
        PointCase { 0.0, 0.0, 8.0f, 108.0f },
        PointCase { 1.0, 1.0, 75.0f, 108.0f - 0.8f * 86.0f },   // the ceiling both ways
        PointCase { 2.0, 1.25, 142.0f, 22.0f },
        PointCase { 0.5, 2.0, 41.5f, 22.0f },                   // output limited to 1.25
        PointCase { 0.5, -1.0, 41.5f, 108.0f }));               // and to 0

    //==============================================================================
    // The dot sits on the curve at the input peak, in ceiling units.
    struct DotCase
    {
        const char* name;
        int mode;
        float softness;
        float ceilingDb;
        float inputPeak;                 // linear
        std::optional<juce::Colour> dot; // none: no dot drawn
    };

    class CurveDot : public ::testing::TestWithParam<DotCase> {};

    TEST_P (CurveDot, IsBlueOnlyWhereTheCurveShapesTheSignal)
    {
        const auto& c = GetParam();
        ParameterHost host;
        // Values are plain: the mode is an integer index, softness a percentage (divided by 100
        // for ClipCurve below), and the ceiling in dB.
        host.set (ParamIDs::mode, (float) c.mode);
        host.set (ParamIDs::softness, c.softness);
        host.set (ParamIDs::ceiling, c.ceilingDb);

        CurveView view (host.apvts);
        view.setBounds (0, 0, 150, 120);
        view.inputPeak = c.inputPeak;
        const auto image = pictureOf (view);
        saveArtefact (image, juce::String ("curve-") + c.name + ".png");

        ClipCurve curve;
        curve.setup (c.mode, c.softness / 100.0);
        // Expresses the peak in ceiling units. For example, with a ceiling of −12 dB the gain is
        // about 0.251, so a peak of 0.5 becomes about 1.99, above the ceiling.
        const auto peak = c.inputPeak / std::pow (10.0, c.ceilingDb / 20.0);
        const auto plot = CurveGeometry::forSize (150, 120);
        // The input is clamped to 2, the plot's right edge, so a peak of 3 lands at x 142. The
        // output needs no clamp here because yForOutput clamps it.
        const auto x = (int) plot.xForInput (juce::jmin (2.0, peak));
        const auto y = (int) plot.yForOutput (curve.evaluate (peak));

        if (c.dot.has_value())
        {
            EXPECT_TRUE (pixelNear (image, x, y, *c.dot, 2)) << c.name;
        }
        else
        {
            // With no dot expected, the view is rendered again with a zero peak and must match
            // pixel for pixel. ASSERT_EQ stops at the first difference instead of reporting every
            // pixel.
            view.inputPeak = 0.0f;
            const auto withoutPeak = pictureOf (view);
            for (int py = 0; py < image.getHeight(); ++py)
                for (int px = 0; px < image.getWidth(); ++px)
                    ASSERT_EQ (image.getPixelAt (px, py), withoutPeak.getPixelAt (px, py)) << c.name;
        }
    }

    // Wrapped in optionals so that each case can state blue, grey or no dot.
    const std::optional<juce::Colour> blue = Palette::blueAccent;
    const std::optional<juce::Colour> grey = Palette::paleGrey;

    INSTANTIATE_TEST_SUITE_P (Modes, CurveDot, ::testing::Values (
        DotCase { "hard-below", 0, 50.0f, 0.0f, 0.5f, grey },
        DotCase { "hard-above", 0, 50.0f, 0.0f, 1.5f, blue },
        DotCase { "hard-lowered-ceiling", 0, 50.0f, -12.0f, 0.5f, blue },       // same peak, now over
        DotCase { "hard-beyond-the-plot", 0, 50.0f, 0.0f, 3.0f, blue },         // pinned to the right edge
        DotCase { "classic-quiet", 1, 50.0f, 0.0f, 0.01f, blue },               // the saturator shapes all
        DotCase { "pro-in-the-knee", 2, 50.0f, 0.0f, 0.7f, blue },              // knee starts at -6 dB
        DotCase { "pro-below-the-knee", 2, 50.0f, 0.0f, 0.4f, grey },
        DotCase { "pro-hard-knee", 2, 0.0f, 0.0f, 0.7f, grey },
        DotCase { "hybrid-in-the-knee", 3, 50.0f, 0.0f, 0.7f, blue },           // knee starts at -4.5 dB
        DotCase { "hybrid-below-the-knee", 3, 50.0f, 0.0f, 0.55f, grey },
        DotCase { "silence-no-dot", 0, 50.0f, 0.0f, 0.0005f, std::nullopt }));

    TEST (CurveView, ModeIsTruncatedNotRounded)
    {
        ParameterHost host;
        CurveView view (host.apvts);
        view.setBounds (0, 0, 150, 120);
        view.inputPeak = 0.01f;   // -40 dB: only CLASSIC shapes it

        // A raw value of 1.7 is CLASSIC when truncated (PRO when rounded).
        host.apvts.getParameter (ParamIDs::mode)->setValueNotifyingHost (0.0f);
        // The first line sets the mode to 0 through the parameter. The second stores 1.7 straight
        // into the raw atomic, bypassing the range and notifying no one. The snapshot is taken
        // afterwards, so the curve drawn shows how the view turns 1.7 into a mode.
        host.apvts.getRawParameterValue (ParamIDs::mode)->store (1.7f);
        const auto image = pictureOf (view);

        const auto plot = CurveGeometry::forSize (150, 120);
        ClipCurve classic;
        classic.setup (ClipCurve::classic, 0.5);
        // The expected point uses CLASSIC with softness 0.5.
        EXPECT_TRUE (pixelNear (image, (int) plot.xForInput (0.01), (int) plot.yForOutput (classic.evaluate (0.01)),
                                Palette::blueAccent, 2));
    }

    TEST (CurveView, DrawsCeilingLinesAndTheCurve)
    {
        ParameterHost host;
        CurveView view (host.apvts);
        view.setBounds (0, 0, 150, 120);
        const auto image = pictureOf (view);
        const auto plot = CurveGeometry::forSize (150, 120);
        // The snapshot is transparent, so background pixels are expected to be the raised panel at
        // 0.9 alpha.
        const auto ground = Palette::raisedPanel.withAlpha (0.9f);

        // Output ceiling: a faint blue line across; the curve (HARD) runs flat along it right of input 1.
        const auto ceilingRow = (int) plot.yForOutput (1.0);
        // x 12 is left of input 1 (x 75), where only the ceiling line lies on that row, so the
        // expected colour is blue at half alpha blended over the ground.
        EXPECT_TRUE (pixelNear (image, 12, ceilingRow, over (ground, Palette::blueAccent.withAlpha (0.5f)), 4));
        // x 120 is about input 1.67, where the HARD curve runs along the ceiling, so the curve's
        // colour shows.
        EXPECT_TRUE (pixelNear (image, 120, ceilingRow, Palette::lightText, 2));

        // Below the ceiling the curve is the diagonal.
        EXPECT_TRUE (colourNear (image.getPixelAt ((int) plot.xForInput (0.5), (int) plot.yForOutput (0.5)),
                                 Palette::lightText, 60));
        // Background elsewhere.
        EXPECT_TRUE (pixelNear (image, 120, 100, ground, 2));
    }

    TEST (CurveViewPictureForDocs, ProKneeWithAPeakOnIt)
    {
        ParameterHost host;
        host.set (ParamIDs::mode, 2.0f);
        host.set (ParamIDs::softness, 60.0f);
        host.set (ParamIDs::ceiling, -3.0f);
        CurveView view (host.apvts);
        view.setBounds (0, 0, 150, 120);
        view.inputPeak = 0.9f;

        // Rendered at twice the size over the editor's panel colour, giving a 300×240 image.
        const auto image = pictureOn (view, Palette::panel, 2.0f);
        saveArtefact (image, "curve.png");

        ClipCurve curve;
        curve.setup (ClipCurve::pro, 0.6);
        // A ceiling of −3 dB is a gain of about 0.708, so the 0.9 peak becomes about 1.27 ceiling
        // units.
        const auto peak = 0.9 / std::pow (10.0, -3.0 / 20.0);
        const auto plot = CurveGeometry::forSize (150, 120);
        // Plot coordinates are doubled to match the 2× picture.
        EXPECT_TRUE (pixelNear (image, (int) (2.0f * plot.xForInput (peak)), (int) (2.0f * plot.yForOutput (curve.evaluate (peak))),
                                Palette::blueAccent, 2));
    }
}
} // namespace krel
