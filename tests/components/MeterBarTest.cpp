/*
 * Checks the meter's ballistics, its readout text, its fill scale and its drawn picture.
 * MeterBallistics is driven by repeated push calls, and its levelDb, peakDb and holdTicks fields
 * are read after each call. MeterBar wraps it through setLevel and adds offsetDb, readoutText and
 * the static fillFraction. The picture tests render a 32 x 250 meter with pictureOf and compare
 * single pixels against Palette colours, so their coordinates depend on the bar running from y 16
 * to 232, a height of 216 pixels.
 */
#include "ComponentTestSupport.h"

#include "components/MeterBar.h"
#include "components/NumberText.h"
#include "components/Palette.h"

namespace krel
{
namespace
{
    //==============================================================================
    TEST (MeterBallistics, BarFallsAtOnePointFiveAndPeakHoldsThirtyCallsThenFallsAtOne)
    {
        MeterBallistics meter;
        // The first push sets both the bar and the peak at once, because the bar rises without
        // delay.
        meter.push (-3.0f);
        EXPECT_FLOAT_EQ (meter.levelDb, -3.0f);
        EXPECT_FLOAT_EQ (meter.peakDb, -3.0f);

        // Forty silent calls cover the 30-call hold and ten calls of the fall after it.
        for (int call = 1; call <= 40; ++call)
        {
            meter.push (MeterBallistics::silenceDb);
            // The bar falls 1.5 dB per call with no floor in this range; for example, call 4 gives
            // -3 - 6 = -9 dB.
            EXPECT_FLOAT_EQ (meter.levelDb, -3.0f - 1.5f * (float) call) << "call " << call;

            // The peak stays put for 30 calls and then falls 1 dB per call, so call 31 gives -4
            // and call 40 gives -13.
            const auto expectedPeak = call <= 30 ? -3.0f : -3.0f - (float) (call - 30);
            EXPECT_FLOAT_EQ (meter.peakDb, expectedPeak) << "call " << call;
        }
    }

    TEST (MeterBallistics, BarRisesAtOnceAndStopsFallingAtTheMeasurement)
    {
        MeterBallistics meter;
        meter.push (-40.0f);
        // A rise from -40 to -6 takes a single call.
        meter.push (-6.0f);
        EXPECT_FLOAT_EQ (meter.levelDb, -6.0f);
        meter.push (-7.0f);   // less than 1.5 below: the bar follows the measurement
        EXPECT_FLOAT_EQ (meter.levelDb, -7.0f);
        // -20 is 13 dB below the bar, so the bar only falls its 1.5 dB step, to -8.5 rather than
        // -20.
        meter.push (-20.0f);
        EXPECT_FLOAT_EQ (meter.levelDb, -8.5f);
    }

    struct HoldCase
    {
        const char* name;
        float during;          // arrives after 10 calls of the hold
        int expectedHoldLeft;  // right after it
        float expectedPeak;
    };

    class MeterHold : public ::testing::TestWithParam<HoldCase> {};

    TEST_P (MeterHold, OnlyAnEqualOrHigherPeakRestartsTheHold)
    {
        const auto& c = GetParam();
        MeterBallistics meter;
        meter.push (-3.0f);
        for (int call = 0; call < 10; ++call)
            meter.push (MeterBallistics::silenceDb);
        // One loud push and ten silent ones leave 20, so the hold counts down by one per call from
        // 30.
        ASSERT_EQ (meter.holdTicks, 20);

        meter.push (c.during);
        EXPECT_EQ (meter.holdTicks, c.expectedHoldLeft) << c.name;
        EXPECT_FLOAT_EQ (meter.peakDb, c.expectedPeak) << c.name;
    }

    // A higher or equal push becomes the peak and restarts the hold at 30. A lower one only counts
    // the hold down to 19 and leaves the peak at -3.
    INSTANTIATE_TEST_SUITE_P (Peaks, MeterHold, ::testing::Values (
        HoldCase { "higher", -1.0f, 30, -1.0f },
        HoldCase { "equal", -3.0f, 30, -3.0f },
        HoldCase { "lower", -5.0f, 19, -3.0f }));

    TEST (MeterBallistics, SilenceFromTheStartStaysSilent)
    {
        MeterBallistics meter;
        for (int call = 0; call < 100; ++call)
            meter.push (MeterBallistics::silenceDb);
        EXPECT_FLOAT_EQ (meter.levelDb, MeterBallistics::silenceDb);
        // Only an upper bound is checked, so the peak may sit at or below silenceDb.
        EXPECT_LE (meter.peakDb, MeterBallistics::silenceDb);
    }

    //==============================================================================
    const auto minusInfinity = minusInfinityText();
    // This is the minus character the readout puts before negative numbers, in place of an ASCII
    // hyphen.
    const juce::String minus = juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92"));

    struct ReadoutCase
    {
        const char* name;
        float peak;
        float offset;
        juce::String expected;
    };

    class MeterReadout : public ::testing::TestWithParam<ReadoutCase> {};

    TEST_P (MeterReadout, ShowsTheHeldPeakWithTheOffset)
    {
        const auto& c = GetParam();
        MeterBar meter ("OUT");
        // The offset is set before setLevel, and the readout shows the held peak plus offsetDb.
        meter.offsetDb = c.offset;
        meter.setLevel (c.peak);
        EXPECT_EQ (meter.readoutText(), c.expected) << c.name;
    }

    // Traced cases: -3 + 6 gives "3.0" with no sign. At -99.5 the text stays minus infinity
    // whatever the offset, so the nothing-measured test is made on the raw peak. -98.9 still
    // prints a number. -0.04 rounds to 0.0 and drops its sign.
    INSTANTIATE_TEST_SUITE_P (Texts, MeterReadout, ::testing::Values (
        ReadoutCase { "plain", -3.0f, 0.0f, minus + "3.0" },
        ReadoutCase { "above full scale", 0.4f, 0.0f, "0.4" },
        ReadoutCase { "raised by the gain", -3.0f, 6.0f, "3.0" },
        ReadoutCase { "nothing measured", -100.0f, 0.0f, minusInfinity },
        ReadoutCase { "offset cannot reveal nothing", -99.5f, -6.0f, minusInfinity },
        ReadoutCase { "offset cannot hide nothing", -99.5f, 6.0f, minusInfinity },
        ReadoutCase { "just above nothing", -98.9f, 0.0f, minus + "98.9" },
        ReadoutCase { "rounds to zero without sign", -0.04f, 0.0f, "0.0" }));

    TEST (MeterReadout, StaysThroughTheHold)
    {
        MeterBar meter ("IN");
        meter.setLevel (-3.0f);
        // The 30 silent calls all fall inside the hold, so the text stays "−3.0". The 31st call
        // shows "−4.0" because the peak then drops 1 dB.
        for (int call = 0; call < 30; ++call)
        {
            meter.setLevel (-100.0f);
            ASSERT_EQ (meter.readoutText(), minus + "3.0") << "call " << call;
        }
        meter.setLevel (-100.0f);
        EXPECT_EQ (meter.readoutText(), minus + "4.0");
    }

    //==============================================================================
    struct FillCase
    {
        float db;
        float fraction;
    };

    class MeterScale : public ::testing::TestWithParam<FillCase> {};

    // The cases fit fraction = (db + 60) / 66 clamped to 0..1. For example, -27 gives 33/66 = 0.5
    // and 0 gives 60/66.
    TEST_P (MeterScale, RunsLinearlyFromMinusSixtyToPlusSix)
    {
        EXPECT_NEAR (MeterBar::fillFraction (GetParam().db), GetParam().fraction, 1.0e-6) << GetParam().db;
    }

    INSTANTIATE_TEST_SUITE_P (Levels, MeterScale, ::testing::Values (
        FillCase { -100.0f, 0.0f }, FillCase { -60.0f, 0.0f }, FillCase { -27.0f, 0.5f },
        FillCase { 0.0f, 60.0f / 66.0f }, FillCase { 6.0f, 1.0f }, FillCase { 20.0f, 1.0f }));

    //==============================================================================
    // The editor's 32 x 250 meter: bar from x 11 to 21, y 16 to 232.
    struct MeterPicture : ::testing::Test
    {
        MeterBar meter { "OUT" };
        MeterPicture() { meter.setBounds (0, 0, 32, 250); }

        // The fraction maps onto the 216-pixel bar whose bottom is y 232. For -3 dB: 57/66 × 216 ≈
        // 186.5, so y = 45.
        static int yForDb (float db) { return (int) (232.0f - MeterBar::fillFraction (db) * 216.0f); }
    };

    TEST_F (MeterPicture, FillIsPaleGreyBelowFullScaleAndRedAbove)
    {
        meter.setLevel (-3.0f);
        const auto grey = pictureOf (meter);
        saveArtefact (grey, "meter-grey.png");
        // y 150 is well inside a -3 dB fill, where the pale grey at 0.85 alpha blends over the
        // raised panel.
        EXPECT_TRUE (pixelNear (grey, 16, 150, over (Palette::raisedPanel, Palette::paleGrey.withAlpha (0.85f))));
        EXPECT_TRUE (pixelNear (grey, 16, yForDb (-3.0f) - 4, Palette::raisedPanel, 0));   // track above the fill
        EXPECT_TRUE (pixelNear (grey, 16, yForDb (-3.0f), Palette::lightText, 0));         // peak line

        // With the offset, -3 + 4 = +1 dBFS, so the whole fill turns red, down to y 150 and below
        // the 0 dBFS tick.
        meter.offsetDb = 4.0f;   // displayed at +1 dBFS
        meter.repaint();
        const auto red = pictureOf (meter);
        saveArtefact (red, "meter-red.png");
        EXPECT_TRUE (pixelNear (red, 16, 150, Palette::red, 0));
        EXPECT_TRUE (pixelNear (red, 16, yForDb (1.0f) + 8, Palette::red, 0));   // below the 0 dBFS tick
        EXPECT_TRUE (pixelNear (red, 16, yForDb (1.0f) - 3, Palette::raisedPanel, 0));
    }

    TEST_F (MeterPicture, ZeroTickReachesThreePixelsBeyondTheBar)
    {
        const auto image = pictureOf (meter);
        // 216 × 60/66 ≈ 196.4, so the tick's top edge sits at about 35.6 and covers rows 35 and
        // 36.
        const auto tickTop = 232.0f - 216.0f * 60.0f / 66.0f;   // about 35.6: spread over two pixel rows

        // Alpha of the tick in one column, summed over the rows it touches.
        const auto tickAlpha = [&] (int x)
        {
            int alpha = 0;
            for (int y = (int) tickTop; y <= (int) tickTop + 1; ++y)
                alpha += image.getPixelAt (x, y).getAlpha();
            return alpha;
        };

        // The bar spans columns 11 to 21. The tick reaches columns 8 to 10 and 22 to 23, each at
        // roughly half summed alpha, and nothing at 7 or 24.
        for (const auto x : { 8, 10, 22, 23 })
            EXPECT_NEAR (tickAlpha (x), 128, 4) << "column " << x;
        EXPECT_EQ (tickAlpha (7), 0);
        EXPECT_EQ (tickAlpha (24), 0);
        // Alpha is forced to full so that only the tick's colour, not its partial coverage, is
        // compared with dimText.
        EXPECT_TRUE (colourNear (image.getPixelAt (8, (int) tickTop + 1).withAlpha ((juce::uint8) 255), Palette::dimText, 6));
    }

    TEST_F (MeterPicture, SilenceLeavesTheBarEmptyAndLoudnessFillsItToTheTop)
    {
        meter.setLevel (-100.0f);
        const auto empty = pictureOf (meter);
        EXPECT_TRUE (pixelNear (empty, 16, 228, Palette::raisedPanel, 0));

        // +12 dB clamps the fraction to 1, so the red fill reaches the top and the peak line lands
        // on row 15, just above the bar.
        meter.setLevel (12.0f);
        const auto full = pictureOf (meter);
        EXPECT_TRUE (pixelNear (full, 16, 20, Palette::red, 0));
        EXPECT_TRUE (pixelNear (full, 16, 15, Palette::lightText, 0));   // peak line at the top edge
    }

    TEST (MeterPictureForDocs, InAndOutSideBySide)
    {
        MeterBar in ("IN"), out ("OUT");
        juce::Component panel;
        panel.setSize (90, 262);
        panel.addAndMakeVisible (in);
        panel.addAndMakeVisible (out);
        in.setBounds (10, 6, 32, 250);
        out.setBounds (48, 6, 32, 250);

        in.setLevel (-4.2f);
        out.setLevel (0.8f);   // held peak above full scale
        // From 0.8 the bar can only fall 1.5 dB, to -0.7, while the peak stays held at 0.8. The
        // checks below expect grey, so the fill colour follows the bar, not the held peak.
        out.setLevel (-1.0f);  // bar on its way down, peak held

        // The panel is drawn at scale 2, so each component coordinate is doubled, as in 2 × (10 +
        // 16).
        const auto image = pictureOn (panel, Palette::panel, 2.0f);
        saveArtefact (image, "meter.png");
        const auto fill = over (Palette::raisedPanel, Palette::paleGrey.withAlpha (0.85f));
        EXPECT_TRUE (pixelNear (image, 2 * (10 + 16), 2 * 150, fill));
        EXPECT_TRUE (pixelNear (image, 2 * (48 + 16), 2 * 150, fill));
    }
}
} // namespace krel
