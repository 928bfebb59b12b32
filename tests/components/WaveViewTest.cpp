/*
 * Tests the waveform view and its helpers. WaveGeometry maps the view's size to a plot and a cut
 * strip and converts between dB and height. WaveColumns groups PeakHistoryRing entries into
 * columns, and OverLabels picks which overs get a label. WaveFixture drives a real WaveView over a
 * ParameterHost with synthetic mouse and key input, checking the ceiling drag, the double-click
 * box, the time-window and freeze buttons, and gesture counts. The picture tests fill the ring,
 * render the view and compare pixels with Palette colours, so their coordinates rest on the
 * geometry checked first.
 */
#include "ComponentTestSupport.h"

#include "components/KrelLookAndFeel.h"
#include "components/OverLabels.h"
#include "components/Palette.h"
#include "components/WaveColumns.h"
#include "components/WaveGeometry.h"
#include "components/WaveView.h"
#include "support/MessageLoop.h"

#include <cmath>

namespace krel
{
namespace
{
    // Converts dB to linear amplitude; for example, -6 dB gives about 0.501.
    float fromDb (float db) { return std::pow (10.0f, db / 20.0f); }

    // Builds an entry whose positive and negative peaks have equal size, laid out as input max and
    // min, then output max and min.
    PeakHistoryEntry symmetric (float inputDb, float outputDb)
    {
        const auto in = fromDb (inputDb), out = fromDb (outputDb);
        return { in, -in, out, -out };
    }

    //==============================================================================
    TEST (WaveGeometry, EditorSizeGivesTheDocumentedPlot)
    {
        // The plot is 720 × 220, starting at x 10 and y 34, and spans -30 to +6 dB. So 0 dB sits
        // at 254 - 30 × 220/36 ≈ 70.67.
        const auto plot = WaveGeometry::forSize (774, 316);
        EXPECT_FLOAT_EQ (plot.width, 720.0f);
        EXPECT_FLOAT_EQ (plot.height, 220.0f);
        EXPECT_FLOAT_EQ (plot.right(), 730.0f);
        EXPECT_FLOAT_EQ (plot.bottom(), 254.0f);
        EXPECT_FLOAT_EQ (plot.stripTop, 272.0f);
        EXPECT_FLOAT_EQ (plot.stripHeight, 36.0f);
        EXPECT_NEAR (plot.yForDb (0.0f), 70.67f, 0.01f);
    }

    TEST (WaveGeometry, SmallViewsNeverGoNegative)
    {
        // At these sizes the fixed margins exceed the view, and every extent must clamp at zero.
        for (const auto size : { juce::Point<int> (0, 0), { 30, 20 }, { 60, 50 } })
        {
            const auto plot = WaveGeometry::forSize (size.x, size.y);
            EXPECT_GE (plot.width, 0.0f);
            EXPECT_GE (plot.height, 0.0f);
            EXPECT_GE (plot.stripTop, 0.0f);
            EXPECT_GE (plot.stripHeight, 0.0f);
        }
    }

    struct LevelCase
    {
        float db;
        float y;
    };

    class WaveLevels : public ::testing::TestWithParam<LevelCase> {};

    TEST_P (WaveLevels, MapBothWaysBetweenDbAndHeight)
    {
        const auto plot = WaveGeometry::forSize (774, 316);
        EXPECT_NEAR (plot.yForDb (GetParam().db), GetParam().y, 1.0e-3);
        // dbForY can only return values in -30..+6, so a level outside that range comes back
        // clamped.
        const auto inside = juce::jlimit (-30.0f, 6.0f, GetParam().db);
        EXPECT_NEAR (plot.dbForY (plot.yForDb (GetParam().db)), inside, 1.0e-4);
    }

    // -12 dB is 18 dB above the floor, which gives 254 - 18 × 220/36 = 144.
    INSTANTIATE_TEST_SUITE_P (Scale, WaveLevels, ::testing::Values (
        LevelCase { 6.0f, 34.0f }, LevelCase { -30.0f, 254.0f }, LevelCase { -12.0f, 254.0f - 18.0f * 220.0f / 36.0f },
        LevelCase { 20.0f, 34.0f }, LevelCase { -80.0f, 254.0f }));

    //==============================================================================
    struct ColumnCase
    {
        int seconds, plotWidth, expected;
    };

    class EntriesPerColumn : public ::testing::TestWithParam<ColumnCase> {};

    // The comments imply 400 entries per second. For example, 5 s × 400 / 720 ≈ 2.78 rounds to 3,
    // and 5 s × 400 / 800 = 2.5 ties to the even value 2.
    TEST_P (EntriesPerColumn, RoundsToNearestWithTiesToEven)
    {
        const auto& c = GetParam();
        EXPECT_EQ (WaveColumns::entriesPerColumn (c.seconds, c.plotWidth), c.expected)
            << c.seconds << " s over " << c.plotWidth;
    }

    INSTANTIATE_TEST_SUITE_P (Windows, EntriesPerColumn, ::testing::Values (
        ColumnCase { 2, 720, 1 },     // 1.8 s shown
        ColumnCase { 5, 720, 3 },     // 5.4 s
        ColumnCase { 10, 720, 6 },    // 10.8 s
        ColumnCase { 5, 800, 2 },     // 2.5: tie to even
        ColumnCase { 7, 800, 4 },     // 3.5: tie to even
        ColumnCase { 2, 2000, 1 },    // never below one
        ColumnCase { 5, 0, 1 }));     // no plot: no division by zero

    TEST (ColumnCount, IsLimitedByThePlotAndByTheHistory)
    {
        // The count is entries divided by entries per column, rounded down and capped at the plot
        // width. So 2000/3 gives 666, 8192/3 is capped at 720, and 2/3 gives no partial column.
        EXPECT_EQ (WaveColumns::columnCount (720, 2000, 3), 666);
        EXPECT_EQ (WaveColumns::columnCount (720, 8192, 3), 720);
        EXPECT_EQ (WaveColumns::columnCount (720, 2, 3), 0);
        EXPECT_EQ (WaveColumns::columnCount (0, 8192, 1), 0);
    }

    //==============================================================================
    // Entry k carries k in its input maximum, so a read tells where it came from.
    PeakHistoryRing taggedRing (int appended)
    {
        PeakHistoryRing ring;
        for (int k = 0; k < appended; ++k)
            ring.append ({ (float) k, 0.0f, 0.0f, 0.0f });
        return ring;
    }

    TEST (PeakHistoryRing, CountsUpToCapacityAndWraps)
    {
        // After capacity + 5 appends, count stops at capacity and write wraps to 5. Newest(0) is
        // the last tag, capacity + 4, and the oldest kept entry is tag 5.
        const auto ring = taggedRing (PeakHistoryRing::capacity + 5);
        EXPECT_EQ (ring.count, PeakHistoryRing::capacity);
        EXPECT_EQ (ring.write, 5);
        EXPECT_FLOAT_EQ (ring.newest (0).inMax, (float) (PeakHistoryRing::capacity + 4));
        EXPECT_FLOAT_EQ (ring.newest (PeakHistoryRing::capacity - 1).inMax, 5.0f);
    }

    TEST (PeakHistoryRing, ColumnsReachingBehindTheWritePositionStayInsideTheRing)
    {
        // write = 5: the oldest columns' indices (5 - n i - k - 1) are negative before masking.
        const auto ring = taggedRing (PeakHistoryRing::capacity + 5);
        const int n = 6;
        const auto newestTag = (float) (PeakHistoryRing::capacity + 4);

        // Column c with n = 6 starts n × c entries back from the newest. Tags fall with age, so a
        // column's input peak is the tag of its newest entry. The last column in the list reaches
        // the oldest entries.
        for (const auto column : { 0, 1, 2, 100, PeakHistoryRing::capacity / n - 1 })
        {
            const auto peaks = WaveColumns::columnPeaks (ring, column, n);
            EXPECT_FLOAT_EQ (peaks.input, newestTag - (float) (n * column)) << "column " << column;
        }
    }

    struct PeakCase
    {
        const char* name;
        PeakHistoryEntry entry;
        float input, output;
    };

    class EntryPeaks : public ::testing::TestWithParam<PeakCase> {};

    TEST_P (EntryPeaks, TakeTheLargerMagnitudeAndNeverGoBelowZero)
    {
        const auto peaks = WaveColumns::entryPeaks (GetParam().entry);
        EXPECT_FLOAT_EQ (peaks.input, GetParam().input) << GetParam().name;
        EXPECT_FLOAT_EQ (peaks.output, GetParam().output) << GetParam().name;
    }

    // Each side takes the larger magnitude of its max and min. In the one-sided case, -0.2 and
    // -0.4 give 0.4.
    INSTANTIATE_TEST_SUITE_P (Entries, EntryPeaks, ::testing::Values (
        PeakCase { "positive larger", { 0.8f, -0.3f, 0.5f, -0.2f }, 0.8f, 0.5f },
        PeakCase { "negative larger", { 0.3f, -0.9f, 0.2f, -0.6f }, 0.9f, 0.6f },
        PeakCase { "one-sided below zero", { -0.2f, -0.4f, -0.1f, -0.3f }, 0.4f, 0.3f },
        PeakCase { "silence", { 0.0f, 0.0f, 0.0f, 0.0f }, 0.0f, 0.0f }));

    //==============================================================================
    struct OverCase
    {
        const char* name;
        std::vector<OverLabels::Over> overs;   // newest first, x falling
        std::vector<int> labelled;
    };

    class OverLabelRule : public ::testing::TestWithParam<OverCase> {};

    TEST_P (OverLabelRule, LabelsOnlyTheHighestWithinFortyPixels)
    {
        EXPECT_EQ (OverLabels::chooseLabelled (GetParam().overs), GetParam().labelled) << GetParam().name;
    }

    // Traced: overs closer than 40 px hide the lower one, while exactly 40 keeps both. Equal
    // heights keep the newest. In the chain, 3.0 hides 2.0, and the hidden 2.0 still hides 1.0,
    // which is 30 px away from it.
    INSTANTIATE_TEST_SUITE_P (Overs, OverLabelRule, ::testing::Values (
        OverCase { "30 px apart: only the higher", { { 700, 1.0f }, { 670, 2.0f } }, { 1 } },
        OverCase { "50 px apart: both", { { 700, 1.0f }, { 650, 2.0f } }, { 0, 1 } },
        OverCase { "exactly 40 px apart: both", { { 700, 1.0f }, { 660, 2.0f } }, { 0, 1 } },
        OverCase { "equal neighbours: the newest", { { 700, 1.5f }, { 690, 1.5f } }, { 0 } },
        OverCase { "a run of columns: the peak", { { 700, 0.5f }, { 699, 0.9f }, { 698, 1.2f }, { 697, 0.7f } }, { 2 } },
        OverCase { "chain: an unlabelled over still hides lower neighbours",
                   { { 700, 3.0f }, { 670, 2.0f }, { 640, 1.0f } }, { 0 } },
        OverCase { "oldest is the highest", { { 700, 1.0f }, { 690, 1.1f }, { 680, 1.4f } }, { 2 } },
        OverCase { "none", {}, {} }));

    //==============================================================================
    struct WaveFixture : ::testing::Test
    {
        ParameterHost host;
        PeakHistoryRing history;
        KrelLookAndFeel lookAndFeel;
        // The view is declared after host and history, so both exist when it is constructed.
        WaveView view { host.apvts, history };

        WaveFixture()
        {
            view.setLookAndFeel (&lookAndFeel);
            view.setBounds (0, 0, 774, 316);
        }

        // The view is detached from lookAndFeel in the destructor body, which runs before any
        // member is destroyed.
        ~WaveFixture() override { view.setLookAndFeel (nullptr); }

        // Gives a point at x on the current ceiling line, moved down by offset pixels, or up if
        // the offset is negative.
        juce::Point<float> onCeiling (float x, float offset = 0.0f) const
        {
            return { x, WaveGeometry::forSize (774, 316).yForDb (host.value (ParamIDs::ceiling)) + offset };
        }
    };

    TEST_F (WaveFixture, ButtonsSitRightToLeftAtTheTop)
    {
        // Buttons are 20 high at y 6. Freeze ends 10 px from the right edge, and the 40-wide
        // window buttons step left with 2 px gaps: 642, 600, 558.
        EXPECT_EQ (view.freezeButton.getBounds(), juce::Rectangle<int> (688, 6, 76, 20));
        EXPECT_EQ (view.getWindowButton (2).getBounds(), juce::Rectangle<int> (642, 6, 40, 20));
        EXPECT_EQ (view.getWindowButton (1).getBounds(), juce::Rectangle<int> (600, 6, 40, 20));
        EXPECT_EQ (view.getWindowButton (0).getBounds(), juce::Rectangle<int> (558, 6, 40, 20));
    }

    TEST_F (WaveFixture, NarrowViewShrinksButtonsToNothingRatherThanBelow)
    {
        view.setSize (100, 20);
        // Freeze keeps its width and its 10 px right margin, its height shrinks to 8, and the
        // window buttons clamp to zero width.
        EXPECT_EQ (view.freezeButton.getBounds(), juce::Rectangle<int> (14, 6, 76, 8));
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ (view.getWindowButton (j).getWidth(), 0);
    }

    TEST_F (WaveFixture, TimeWindowStartsAtFiveAndFollowsTheButtons)
    {
        EXPECT_EQ (view.getTimeWindow(), 5);
        EXPECT_TRUE (view.getWindowButton (1).getToggleState());

        view.getWindowButton (2).triggerClick();
        // triggerClick acts through the message queue, so messages are pumped until the window
        // changes.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return view.getTimeWindow() == 10; }));
        // Only one window button stays toggled at a time.
        EXPECT_FALSE (view.getWindowButton (1).getToggleState());
        EXPECT_TRUE (view.getWindowButton (2).getToggleState());
        EXPECT_FALSE (view.getWindowButton (0).getToggleState());
    }

    TEST_F (WaveFixture, FreezeButtonToggles)
    {
        EXPECT_FALSE (view.freezeButton.getToggleState());
        view.freezeButton.triggerClick();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return view.freezeButton.getToggleState(); }));
    }

    //==============================================================================
    struct HitCase
    {
        const char* name;
        juce::Point<float> offsetFromLine;   // x absolute, y relative to the line
        bool hits;
    };

    class CeilingHit : public WaveFixture, public ::testing::WithParamInterface<HitCase> {};

    TEST_P (CeilingHit, WithinSixPixelsInsideThePlot)
    {
        // Moves the ceiling off its default, so the line is hit at its new height.
        host.set (ParamIDs::ceiling, -6.0f);
        const auto& c = GetParam();
        EXPECT_EQ (view.hitsCeilingLine (onCeiling (c.offsetFromLine.x, c.offsetFromLine.y)), c.hits) << c.name;
    }

    // Hits count up to 6 px from the line, inclusive. Horizontally, x 10, the plot's first column,
    // counts, while x 730, where the tag sits, does not.
    INSTANTIATE_TEST_SUITE_P (Points, CeilingHit, ::testing::Values (
        HitCase { "on the line", { 300.0f, 0.0f }, true },
        HitCase { "6 above", { 300.0f, -6.0f }, true },
        HitCase { "6 below", { 300.0f, 6.0f }, true },
        HitCase { "7 below", { 300.0f, 7.0f }, false },
        HitCase { "left of the plot", { 9.0f, 0.0f }, false },
        HitCase { "plot's first column", { 10.0f, 0.0f }, true },
        HitCase { "on the tag, right of the plot", { 730.0f, 0.0f }, false }));

    TEST_F (WaveFixture, HoveringTheLineThickensItAndLeavingRestoresIt)
    {
        SyntheticMouse mouse (view);
        // 3 px below the line hovers, while 30 px does not.
        mouse.moveTo (onCeiling (300.0f, 3.0f));
        EXPECT_TRUE (view.isCeilingHovered());
        mouse.moveTo (onCeiling (300.0f, 30.0f));
        EXPECT_FALSE (view.isCeilingHovered());
    }

    TEST_F (WaveFixture, DraggingTheLineIsOneGestureLimitedToTheCeilingRange)
    {
        GestureCounter gestures (*host.apvts.getParameter (ParamIDs::ceiling));
        SyntheticMouse mouse (view);
        const auto plot = WaveGeometry::forSize (774, 316);

        // The press is 2 px off the line, yet still grabs it and begins exactly one gesture.
        mouse.press (onCeiling (300.0f, 2.0f));
        ASSERT_TRUE (view.isCeilingDragging());
        EXPECT_EQ (gestures.begins, 1);

        // The top of the plot is +6 dB, but the ceiling clamps at 0.
        mouse.dragTo ({ 300.0f, plot.top });        // the top of the plot is +6 dBFS
        EXPECT_FLOAT_EQ (host.value (ParamIDs::ceiling), 0.0f);

        mouse.dragTo ({ 300.0f, plot.yForDb (-9.0f) });
        EXPECT_NEAR (host.value (ParamIDs::ceiling), -9.0f, 0.006f);

        // The plot bottom is -30 dB, and the ceiling clamps at -24.
        mouse.dragTo ({ 300.0f, plot.bottom() + 40.0f });   // far below -24
        EXPECT_FLOAT_EQ (host.value (ParamIDs::ceiling), -24.0f);

        EXPECT_EQ (gestures.ends, 0);
        mouse.release ({ 300.0f, plot.bottom() + 40.0f });
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);
        // Each of the three drags is one change, and the single begin and end pair wraps them all.
        EXPECT_EQ (gestures.changes, 3);
        EXPECT_FALSE (view.isCeilingDragging());
    }

    TEST_F (WaveFixture, PressingAwayFromTheLineChangesNothing)
    {
        GestureCounter gestures (*host.apvts.getParameter (ParamIDs::ceiling));
        SyntheticMouse mouse (view);
        mouse.press (onCeiling (300.0f, 40.0f));
        mouse.dragTo (onCeiling (300.0f, 80.0f));
        mouse.release (onCeiling (300.0f, 80.0f));
        EXPECT_EQ (gestures.begins + gestures.ends + gestures.changes, 0);
        // A press 40 px away moves nothing and leaves the default ceiling of 0.
        EXPECT_FLOAT_EQ (host.value (ParamIDs::ceiling), 0.0f);
    }

    //==============================================================================
    struct TypedCeilingCase
    {
        const char* name;
        juce::String typed;
        juce::KeyPress finish;
        float expected;
    };

    class TypedCeiling : public WaveFixture, public ::testing::WithParamInterface<TypedCeilingCase> {};

    TEST_P (TypedCeiling, DoubleClickOnTheLineOpensABoxThatSetsTheCeiling)
    {
        const auto& c = GetParam();
        host.set (ParamIDs::ceiling, -3.0f);
        GestureCounter gestures (*host.apvts.getParameter (ParamIDs::ceiling));
        SyntheticMouse mouse (view);
        const auto at = onCeiling (300.0f, 1.0f);
        mouse.doubleClick (at);

        auto* editor = findChild<juce::TextEditor> (view);
        ASSERT_NE (editor, nullptr);
        ASSERT_TRUE (editor->isVisible());
        EXPECT_EQ (editor->getText(), "-3.0");
        // The box is 70 × 20, centred on the double-click point.
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> ((int) at.x - 35, (int) at.y - 10, 70, 20));
        // Gestures are counted from here, so that only those caused by typing are compared.
        const auto gesturesBeforeTyping = gestures.begins;
        EXPECT_FLOAT_EQ (host.value (ParamIDs::ceiling), -3.0f);   // the clicks themselves move nothing

        if (c.typed.isEmpty())
            editor->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
        else
            typeInto (*editor, c.typed);
        editor->keyPressed (c.finish);

        ASSERT_TRUE (pumpMessagesUntil ([&] { return ! editor->isVisible(); })) << c.name;
        EXPECT_FLOAT_EQ (host.value (ParamIDs::ceiling), c.expected) << c.name;

        // A gesture is expected only when the typed value ends up different from -3.
        const auto applied = c.expected != -3.0f;
        EXPECT_EQ (gestures.begins - gesturesBeforeTyping, applied ? 1 : 0) << c.name;
        EXPECT_EQ (gestures.begins, gestures.ends) << c.name;
    }

    const juce::KeyPress returnKey (juce::KeyPress::returnKey);
    const juce::KeyPress escapeKey (juce::KeyPress::escapeKey);

    // Traced: a comma is read as the decimal point. -40 and 3 clamp to the -24..0 range. Text
    // without digits reads 0. An empty box and Escape both keep -3.
    INSTANTIATE_TEST_SUITE_P (Entries, TypedCeiling, ::testing::Values (
        TypedCeilingCase { "comma decimal", "-7,5", returnKey, -7.5f },
        TypedCeilingCase { "below the range", "-40", returnKey, -24.0f },
        TypedCeilingCase { "above the range", "3", returnKey, 0.0f },
        TypedCeilingCase { "no digits reads zero", "dB", returnKey, 0.0f },
        TypedCeilingCase { "empty changes nothing", "", returnKey, -3.0f },
        TypedCeilingCase { "escape changes nothing", "-12", escapeKey, -3.0f }));

    TEST_F (WaveFixture, DoubleClickAwayFromTheLineOpensNothing)
    {
        SyntheticMouse mouse (view);
        mouse.doubleClick (onCeiling (300.0f, 50.0f));
        // The box is expected to exist already as a hidden child, which is why the pointer is used
        // without a check.
        EXPECT_FALSE (findChild<juce::TextEditor> (view)->isVisible());
    }

    //==============================================================================
    // A steady input 3 dB over a -6 dB ceiling, clipped hard: out at -6, in at -3.
    struct SteadyOver : WaveFixture
    {
        const WaveGeometry plot = WaveGeometry::forSize (774, 316);

        SteadyOver()
        {
            host.set (ParamIDs::ceiling, -6.0f);
            // With the default 5 s window, 3 entries fill each column, so 2000 entries give 666
            // columns.
            for (int k = 0; k < 2000; ++k)
                history.append (symmetric (-3.0f, -6.0f));
        }
    };

    TEST_F (SteadyOver, GreyUpToTheOutputBlueUpToTheInput)
    {
        const auto image = pictureOf (view);
        saveArtefact (image, "wave-steady-over.png");
        // The newest column is the last plot column, x 729.
        const auto newest = (int) plot.right() - 1;

        const auto grey = over (Palette::panel, Palette::paleGrey.withAlpha (0.6f));
        // y 160 is about -14.6 dB, inside the grey output area. -4.5 dB lies in the blue band
        // between the output at -6 and the input at -3. -1.5 dB lies above the input, where the
        // panel shows.
        EXPECT_TRUE (pixelNear (image, newest, 160, grey));
        EXPECT_TRUE (pixelNear (image, newest, (int) plot.yForDb (-4.5f), Palette::blueAccent, 0));
        EXPECT_TRUE (pixelNear (image, newest, (int) plot.yForDb (-1.5f), Palette::panel, 0));

        // 2000 entries at 3 per column fill 666 columns from the right; the rest stays empty.
        const auto oldest = newest - 665;
        EXPECT_TRUE (pixelNear (image, oldest, 160, grey));
        // The next column to the left has no entries and shows bare panel.
        EXPECT_TRUE (pixelNear (image, oldest - 1, 160, Palette::panel, 0));
    }

    TEST_F (SteadyOver, CutStripHangsAQuarterDownForThreeDecibels)
    {
        const auto image = pictureOf (view);
        const auto x = (int) plot.right() - 1;
        const auto stripGround = over (Palette::panel, Palette::raisedPanel.withAlpha (0.6f));
        const auto cutBar = over (stripGround, Palette::blueAccent.withAlpha (0.85f));
        const auto barEnd = plot.stripTop + plot.stripHeight * 0.25f;   // 3 of 12 dB: 9 pixels

        // The strip's blue cut bar runs from its top down to barEnd, and the strip ground shows
        // below it.
        EXPECT_TRUE (pixelNear (image, x, (int) plot.stripTop + 1, cutBar));
        EXPECT_TRUE (pixelNear (image, x, (int) barEnd - 1, cutBar));
        EXPECT_TRUE (pixelNear (image, x, (int) barEnd + 1, stripGround));
    }

    TEST_F (SteadyOver, FrozenHistoryRedrawsAtTheNewScale)
    {
        // Switching to 10 s redraws the same 2000 entries at 6 per column, which gives 2000/6 =
        // 333 columns.
        view.setTimeWindow (10);   // 6 entries per column: 333 columns
        const auto image = pictureOf (view);
        const auto newest = (int) plot.right() - 1;
        const auto grey = over (Palette::panel, Palette::paleGrey.withAlpha (0.6f));
        EXPECT_TRUE (pixelNear (image, newest - 332, 160, grey));
        EXPECT_TRUE (pixelNear (image, newest - 333, 160, Palette::panel, 0));
    }

    TEST_F (WaveFixture, BelowTheCeilingNothingIsBlue)
    {
        host.set (ParamIDs::ceiling, -6.0f);
        // Input and output both sit at -10, below the -6 ceiling, so nothing is cut.
        for (int k = 0; k < 600; ++k)
            history.append (symmetric (-10.0f, -10.0f));

        const auto image = pictureOf (view);
        const auto plot = WaveGeometry::forSize (774, 316);
        int blue = 0;
        for (int x = 10; x < (int) plot.right(); ++x)
            for (int y = (int) plot.top; y < (int) plot.stripTop + (int) plot.stripHeight; ++y)
                if (std::abs (y - (int) plot.yForDb (-6.0f)) > 1)   // the ceiling line itself is blue
                    blue += isNear (image.getPixelAt (x, y), Palette::blueAccent, 12) ? 1 : 0;

        EXPECT_EQ (blue, 0);
        // The cut strip keeps only its ground colour.
        EXPECT_TRUE (pixelNear (image, (int) plot.right() - 1, (int) plot.stripTop + 2,
                                over (Palette::panel, Palette::raisedPanel.withAlpha (0.6f))));
    }

    TEST_F (WaveFixture, CeilingLineAndTagFollowTheParameter)
    {
        host.set (ParamIDs::ceiling, -12.0f);
        const auto image = pictureOf (view);
        const auto plot = WaveGeometry::forSize (774, 316);
        const auto y = plot.yForDb (-12.0f);   // 144: the 1-pixel line covers half of rows 143 and 144

        const auto grid = over (Palette::panel, Palette::lightText.withAlpha (0.06f));
        const auto row = (float) (int) y;
        // This is the part of the row the 1-pixel line covers; for y = 144.0 it is min(145, 144.5)
        // - max(144, 143.5) = 0.5.
        const auto coverage = juce::jmin (row + 1.0f, y + 0.5f) - juce::jmax (row, y - 0.5f);
        EXPECT_TRUE (pixelNear (image, 300, (int) y, over (grid, Palette::blueAccent.withAlpha (coverage)), 8));
        EXPECT_TRUE (pixelNear (image, 300, (int) y + 4, Palette::panel, 0));
        // The tag is checked 18 px right of the plot, just above the line's height.
        EXPECT_TRUE (pixelNear (image, (int) plot.right() + 18, (int) (y - 8.0f) + 1, Palette::blueAccent, 0));   // the tag
    }

    TEST (WavePictureForDocs, ABeatThatOvershootsTheCeiling)
    {
        ParameterHost host;
        host.set (ParamIDs::ceiling, -4.0f);
        PeakHistoryRing history;
        KrelLookAndFeel lookAndFeel;
        WaveView view (host.apvts, history);
        view.setLookAndFeel (&lookAndFeel);
        view.setBounds (0, 0, 774, 316);

        // A beat: decaying hits every 0.5 s that overshoot the ceiling, with a few above 0 dBFS.
        juce::Random random (7);
        const auto ceiling = fromDb (-4.0f);
        for (int k = 0; k < 2200; ++k)
        {
            // Each hit lasts 200 entries, which is 0.5 s at 400 entries per second. Every fourth
            // hit is 1.5 × louder, and each hit decays exponentially.
            const auto phase = (float) (k % 200) / 200.0f;
            const auto accent = (k / 200) % 4 == 3 ? 1.5f : 1.0f;
            const auto level = (0.25f + 0.9f * accent * std::exp (-6.0f * phase)) * (0.8f + 0.2f * random.nextFloat());
            // The output is held at the ceiling, so the cut region between input and output shows
            // in blue. The negative side is scaled by 0.9 to make the two sides differ.
            const auto out = juce::jmin (level, ceiling);
            history.append ({ level, -level * 0.9f, out, -out * 0.9f });
        }

        // The picture is drawn at scale 2 on the background colour.
        const auto image = pictureOn (view, Palette::background, 2.0f);
        saveArtefact (image, "wave.png");
        view.setLookAndFeel (nullptr);

        int red = 0, blue = 0;
        for (int y = 0; y < image.getHeight(); y += 1)
            for (int x = 0; x < image.getWidth(); x += 1)
            {
                red += isNear (image.getPixelAt (x, y), Palette::red, 40) ? 1 : 0;
                blue += isNear (image.getPixelAt (x, y), Palette::blueAccent, 20) ? 1 : 0;
            }
        // Hits accented above 0 dBFS should bring red over labels, and the clipped tops should
        // bring a wide blue cut area.
        EXPECT_GT (red, 0) << "over labels";
        EXPECT_GT (blue, 1000) << "cut";
    }
}
} // namespace krel
