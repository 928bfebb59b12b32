/*
 * Tests the Knob component and the parsing of typed values, driving knobs through a
 * ParameterHost's apvts with synthetic mouse and key events. Parametrised tables cover parsing of
 * typed text, the layout of dial and value box at several sizes, drag sensitivity with and without
 * Shift, entry in the value box, and which pixels of the rendered dial show the value arc.
 * KnobFixture builds three knobs that share one host and one look and feel, and detaches that look
 * and feel again on teardown. The rendering checks work out the dial's centre and radius from the
 * slider bounds with dialOf, then compare sampled pixels with palette colours within a tolerance.
 */
#include "ComponentTestSupport.h"

#include "components/Knob.h"
#include "components/KrelLookAndFeel.h"
#include "components/NumberText.h"
#include "components/Palette.h"
#include "components/TypedValue.h"
#include "editor/LangTooltipWindow.h"
#include "editor/Texts.h"
#include "support/MessageLoop.h"

namespace krel
{
namespace
{
    //==============================================================================
    struct TypedCase
    {
        juce::String text;
        double expected;
    };

    class ParseTypedValue : public ::testing::TestWithParam<TypedCase> {};

    TEST_P (ParseTypedValue, ReadsWhatUsersType)
    {
        // The input text is streamed after the check so that a failure names the case.
        EXPECT_DOUBLE_EQ (parseTypedValue (GetParam().text), GetParam().expected) << GetParam().text;
    }

    // A comma works as the decimal mark, and units and surrounding blanks are dropped. Text with
    // no digits and empty text both read as 0.
    INSTANTIATE_TEST_SUITE_P (Texts, ParseTypedValue, ::testing::Values (
        TypedCase { "-7,5", -7.5 },
        TypedCase { "-2.5", -2.5 },
        TypedCase { juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92" "3,5 dB")), -3.5 },
        TypedCase { "+1.5 dB", 1.5 },
        TypedCase { "  12  ", 12.0 },
        TypedCase { "-3.0 dBFS", -3.0 },
        TypedCase { "50 %", 50.0 },
        TypedCase { "abc", 0.0 },
        TypedCase { "", 0.0 },
        TypedCase { "1 000", 1000.0 }));   // blanks vanish with the units

    //==============================================================================
    juce::String ceilingText (double v)  { return signedNumberText (v, 1, false) + " dBFS"; }
    juce::String softnessText (double v) { return signedNumberText (v, 0, false) + " %"; }
    // Only gain passes true for the plus flag, so a positive gain reads "+1.5 dB" while ceiling
    // and softness show no plus sign.
    juce::String gainText (double v)     { return signedNumberText (v, 1, true) + " dB"; }

    // Members are built in declaration order, so host and lookAndFeel exist before the three knobs
    // that bind to host.apvts. Each knob receives the parameter id, two labels, an accent colour,
    // a readout formatter and two tooltip texts.
    struct KnobFixture : ::testing::Test
    {
        ParameterHost host;
        KrelLookAndFeel lookAndFeel;   // as in the editor: the slider itself draws nothing
        Knob ceiling { host.apvts, ParamIDs::ceiling, "TECHO", "CEILING", Palette::blueAccent, ceilingText,
                       Texts::ceilingTip.spanish, Texts::ceilingTip.english };
        Knob softness { host.apvts, ParamIDs::softness, "SUAVIDAD", "SOFTNESS", Palette::paleGrey, softnessText,
                        Texts::softnessTip.spanish, Texts::softnessTip.english };
        Knob gain { host.apvts, ParamIDs::gain, "GANANCIA", "GAIN", Palette::lightText, gainText,
                    Texts::gainTip.spanish, Texts::gainTip.english };

        KnobFixture()
        {
            // Only ceiling gets the scale property. dialOf reads it to inset the dial by 5 pixels
            // instead of 4, and PointerAndScaleAreDrawn looks for the scale dots on ceiling.
            ceiling.getSlider().getProperties().set (Knob::scaleProperty, true);
            // These sizes match the first two KnobLayout cases, so the sliders here sit at {9, 16,
            // 86, 86} for ceiling and at {3, 16, 78, 78} for softness and gain.
            ceiling.setBounds (0, 0, 104, 120);
            softness.setBounds (0, 0, 84, 112);
            gain.setBounds (0, 0, 84, 112);

            for (auto* knob : { &ceiling, &softness, &gain })
                knob->setLookAndFeel (&lookAndFeel);
        }

        // Clears the shared look and feel from each knob, mirroring the constructor.
        ~KnobFixture() override
        {
            for (auto* knob : { &ceiling, &softness, &gain })
                knob->setLookAndFeel (nullptr);
        }

        // Returns the centre in knob coordinates. For ceiling that is (52, 59), and subtracting
        // the slider position (9, 16) gives the slider-local (43, 43) used by the click tests.
        static juce::Point<float> dialCentre (Knob& knob)
        {
            return knob.getSlider().getBounds().toFloat().getCentre();
        }
    };

    //==============================================================================
    struct LayoutCase
    {
        int width, height;
        // The expected bounds of the dial slider and of the hidden value box, both in knob
        // coordinates.
        juce::Rectangle<int> slider, editor;
    };

    class KnobLayout : public ::testing::TestWithParam<LayoutCase> {};

    TEST_P (KnobLayout, PlacesDialAndValueBox)
    {
        ParameterHost host;
        // No tooltip texts are given, since only the layout is checked.
        Knob knob (host.apvts, ParamIDs::ceiling, "TECHO", "CEILING", Palette::blueAccent, ceilingText, nullptr, nullptr);
        const auto& c = GetParam();
        knob.setBounds (0, 0, c.width, c.height);

        EXPECT_EQ (knob.getSlider().getBounds(), c.slider);
        // The value box is a child TextEditor that exists from construction but stays hidden until
        // it is opened.
        auto* editor = findChild<juce::TextEditor> (knob);
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getBounds(), c.editor);
        EXPECT_FALSE (editor->isVisible());
    }

    // The box takes the bottom 18 pixels, inset 4 on each side. The dial is a square from y 16
    // down to the top of the box, centred across the width. For example, at 104 by 120 the box top
    // is 120 − 18 = 102, the dial side is 102 − 16 = 86, and its x is (104 − 86) / 2 = 9. In the
    // tiny case the box top cannot rise above 16, so the box is only 4 high and the dial is 0.
    INSTANTIATE_TEST_SUITE_P (Sizes, KnobLayout, ::testing::Values (
        LayoutCase { 104, 120, { 9, 16, 86, 86 }, { 4, 102, 96, 18 } },    // ceiling
        LayoutCase { 84, 112, { 3, 16, 78, 78 }, { 4, 94, 76, 18 } },      // softness, gain
        LayoutCase { 200, 60, { 87, 16, 26, 26 }, { 4, 42, 192, 18 } },    // wide: the dial limits
        LayoutCase { 10, 20, { 5, 16, 0, 0 }, { 4, 16, 2, 4 } }));         // tiny: nothing negative

    //==============================================================================
    TEST_F (KnobFixture, BindsToTheParameterRange)
    {
        // The slider takes its range from the ceiling parameter, −24 to 0.
        EXPECT_DOUBLE_EQ (ceiling.getSlider().getMinimum(), -24.0);
        EXPECT_DOUBLE_EQ (ceiling.getSlider().getMaximum(), 0.0);
        EXPECT_FALSE (ceiling.isBipolar());
        EXPECT_FALSE (softness.isBipolar());
        // Only gain is bipolar, which is why its arc starts at 0 dB in the arc tests.
        EXPECT_TRUE (gain.isBipolar());
    }

    TEST_F (KnobFixture, UnknownParameterLeavesTheKnobUnboundButWorking)
    {
        // The id matches no parameter, so no attachment binds the slider. It must still accept
        // values and paint.
        Knob orphan (host.apvts, "nonexistent", "X", "X", Palette::lightText, softnessText, nullptr, nullptr);
        orphan.setBounds (0, 0, 84, 112);
        orphan.getSlider().setValue (5.0);
        EXPECT_DOUBLE_EQ (orphan.getSlider().getValue(), 5.0);
        // A non-null picture shows that painting went through without a bound parameter.
        EXPECT_FALSE (pictureOf (orphan).isNull());
    }

    TEST_F (KnobFixture, TooltipCarriesBothLanguagesWithTheHelpLine)
    {
        // One tooltip string holds both languages, and tipInLanguage picks one out. Each language
        // ends with the knob help line appended.
        const auto tip = ceiling.getSlider().getTooltip();
        EXPECT_EQ (LangTooltipWindow::tipInLanguage (tip, true),
                   Texts::ceilingTip.in (true) + Texts::knobHelpLine.in (true));
        EXPECT_EQ (LangTooltipWindow::tipInLanguage (tip, false),
                   Texts::ceilingTip.in (false) + Texts::knobHelpLine.in (false));
    }

    //==============================================================================
    // Softness has a continuous 0..100 range, so a drag's change is exactly proportional to its length.
    struct DragCase
    {
        const char* name;
        juce::ModifierKeys atPress;
        juce::ModifierKeys whileDragging;
        double expectedChangePerPixel;
    };

    // The fixture and the drag parameters are combined, so every case gets fresh knobs and a fresh
    // host.
    class KnobDrag : public KnobFixture, public ::testing::WithParamInterface<DragCase> {};

    // The table shows that the modifier held at the press sets the rate for the whole drag.
    // Releasing Shift mid-drag stays fine, and pressing it mid-drag stays coarse.
    TEST_P (KnobDrag, ShiftAtThePressMakesTheWholeDragTenTimesFiner)
    {
        const auto& c = GetParam();
        host.set (ParamIDs::softness, 50.0f);
        auto& slider = softness.getSlider();
        SyntheticMouse mouse (slider);
        // (39, 39) is the centre of softness's 78 by 78 slider, in slider coordinates.
        const juce::Point<float> start { 39.0f, 39.0f };

        mouse.press (start, c.atPress);
        mouse.dragTo (start.translated (0.0f, -10.0f), c.whileDragging);   // up raises
        mouse.dragTo (start.translated (10.0f, -10.0f), c.whileDragging);  // and so does right
        // The drag covers 10 pixels up plus 10 pixels right, 20 pixels in all. Plain, that gives
        // 20 × 0.4 = 8, so softness moves from 50 to 58.
        mouse.release (start.translated (10.0f, -10.0f));

        // The parameter stores a float, which the attachment hands back to the slider.
        EXPECT_NEAR (slider.getValue() - 50.0, 20.0 * c.expectedChangePerPixel, 1.0e-4) << c.name;
        // The host keeps a float, hence the tolerance when comparing with the double rate.
        EXPECT_NEAR (host.value (ParamIDs::softness) - 50.0f, 20.0 * c.expectedChangePerPixel, 1.0e-4) << c.name;
    }

    const double coarse = 100.0 / FineSlider::coarseDragPixels;   // the whole range in 250 pixels
    const double fine = 100.0 / FineSlider::fineDragPixels;
    const juce::ModifierKeys shift = juce::ModifierKeys::shiftModifier;

    // Each case names the modifiers at the press and during the drags, and the per-pixel rate that
    // should result.
    INSTANTIATE_TEST_SUITE_P (Modifiers, KnobDrag, ::testing::Values (
        DragCase { "plain", {}, {}, coarse },
        DragCase { "shift held", shift, shift, fine },
        DragCase { "shift released during the drag", shift, {}, fine },
        DragCase { "shift pressed during the drag", {}, shift, coarse }));

    // Both drags start from 20 and move 30 pixels up. A plain drag adds 30 × 0.4 = 12, and the
    // Shift drag should add a tenth of that.
    TEST_F (KnobFixture, ShiftDragMovesTenTimesLessPerPixelThanAPlainDrag)
    {
        auto& slider = softness.getSlider();
        SyntheticMouse mouse (slider);
        const juce::Point<float> start { 39.0f, 39.0f };

        host.set (ParamIDs::softness, 20.0f);
        mouse.press (start);
        mouse.dragTo (start.translated (0.0f, -30.0f));
        mouse.release (start.translated (0.0f, -30.0f));
        const auto plainChange = slider.getValue() - 20.0;

        // Resetting through the host also moves the slider back to 20, so the second drag starts
        // from the same value as the first.
        host.set (ParamIDs::softness, 20.0f);
        mouse.press (start, shift);
        mouse.dragTo (start.translated (0.0f, -30.0f), shift);
        mouse.release (start.translated (0.0f, -30.0f));
        const auto fineChange = slider.getValue() - 20.0;

        // Guards the division below against a zero or backwards fine change.
        ASSERT_GT (fineChange, 0.0);
        EXPECT_NEAR (plainChange / fineChange, 10.0, 1.0e-3);
    }

    // Five steps of 4 pixels each end 20 pixels up, at y 19. The whole press, drag and release
    // must open and close exactly one host gesture, with at least one change per step.
    TEST_F (KnobFixture, ADragIsOneHostGesture)
    {
        GestureCounter gestures (*host.apvts.getParameter (ParamIDs::softness));
        SyntheticMouse mouse (softness.getSlider());

        mouse.press ({ 39.0f, 39.0f });
        for (int step = 1; step <= 5; ++step)
            mouse.dragTo ({ 39.0f, 39.0f - 4.0f * (float) step });
        mouse.release ({ 39.0f, 19.0f });

        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);
        EXPECT_GE (gestures.changes, 5);
    }

    //==============================================================================
    TEST_F (KnobFixture, DoubleClickOpensTheBoxWithAPlainNumberAndNeverResets)
    {
        // The box must show a plain "-3.0" rather than the readout with its special minus sign.
        // The double-click must also leave the value at −3 instead of resetting it.
        host.set (ParamIDs::ceiling, -3.0f);
        SyntheticMouse mouse (ceiling.getSlider());
        // Converts the knob-space centre into the slider-local point that SyntheticMouse expects:
        // (52, 59) − (9, 16) = (43, 43).
        mouse.doubleClick (dialCentre (ceiling) - ceiling.getSlider().getPosition().toFloat());

        auto* editor = findChild<juce::TextEditor> (ceiling);
        ASSERT_NE (editor, nullptr);
        EXPECT_TRUE (editor->isVisible());
        EXPECT_EQ (editor->getText(), "-3.0");
        EXPECT_FLOAT_EQ (host.value (ParamIDs::ceiling), -3.0f);
    }

    TEST_F (KnobFixture, AltClickDoesNotReset)
    {
        host.set (ParamIDs::ceiling, -5.0f);
        SyntheticMouse mouse (ceiling.getSlider());
        // (43, 43) is the centre of ceiling's dial in slider coordinates. An Alt-click there must
        // leave −5 untouched.
        mouse.click ({ 43.0f, 43.0f }, juce::ModifierKeys::altModifier);
        EXPECT_FLOAT_EQ (host.value (ParamIDs::ceiling), -5.0f);
    }

    struct TypedEntryCase
    {
        const char* name;
        juce::String typed;
        juce::KeyPress finish;
        float expected;
    };

    class KnobTypedEntry : public KnobFixture, public ::testing::WithParamInterface<TypedEntryCase> {};

    // Each case opens the box with a double-click, types text or empties it, finishes with the
    // given key, then waits for the box to hide before reading the host.
    TEST_P (KnobTypedEntry, ReturnAppliesEscapeAndEmptyTextDoNot)
    {
        const auto& c = GetParam();
        host.set (ParamIDs::ceiling, -3.0f);
        SyntheticMouse mouse (ceiling.getSlider());
        mouse.doubleClick ({ 43.0f, 43.0f });

        auto* editor = findChild<juce::TextEditor> (ceiling);
        ASSERT_NE (editor, nullptr);
        ASSERT_TRUE (editor->isVisible());

        if (c.typed.isEmpty())
            editor->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));   // clears the selected text
        else
            typeInto (*editor, c.typed);

        editor->keyPressed (c.finish);
        // The box may close through a queued message, so the message loop is pumped until it is
        // hidden. That also proves the finishing key closed it.
        EXPECT_TRUE (pumpMessagesUntil ([&] { return ! editor->isVisible(); })) << c.name;
        EXPECT_NEAR (host.value (ParamIDs::ceiling), c.expected, 1.0e-5) << c.name;
    }

    const juce::KeyPress returnKey (juce::KeyPress::returnKey);
    const juce::KeyPress escapeKey (juce::KeyPress::escapeKey);

    // Typed values are clamped to −24..0, so −40 gives −24 and +3 gives 0. −1.234 snaps to the
    // parameter's step as −1.23. "abc" parses as 0, just as in ParseTypedValue. Empty text and
    // Escape both keep the −3 set beforehand.
    INSTANTIATE_TEST_SUITE_P (Entries, KnobTypedEntry, ::testing::Values (
        TypedEntryCase { "comma decimal", "-7,5", returnKey, -7.5f },
        TypedEntryCase { "with a unit", "-2.5 dBFS", returnKey, -2.5f },
        TypedEntryCase { "beyond the range", "-40", returnKey, -24.0f },
        TypedEntryCase { "above the range", "+3", returnKey, 0.0f },
        TypedEntryCase { "snapped to the step", "-1.234", returnKey, -1.23f },
        TypedEntryCase { "no digits reads zero", "abc", returnKey, 0.0f },
        TypedEntryCase { "empty changes nothing", "", returnKey, -3.0f },
        TypedEntryCase { "escape changes nothing", "-9", escapeKey, -3.0f }));

    // The double-click must leave begins and ends balanced. The typed value then adds exactly one
    // more begin and end pair around the new value.
    TEST_F (KnobFixture, ATypedValueIsOneCompleteGesture)
    {
        GestureCounter gestures (*host.apvts.getParameter (ParamIDs::ceiling));
        SyntheticMouse mouse (ceiling.getSlider());
        mouse.doubleClick ({ 43.0f, 43.0f });
        const auto beginsBeforeTyping = gestures.begins;
        EXPECT_EQ (gestures.begins, gestures.ends);

        auto* editor = findChild<juce::TextEditor> (ceiling);
        typeInto (*editor, "-6");
        editor->keyPressed (returnKey);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return ! editor->isVisible(); }));

        EXPECT_EQ (gestures.begins, beginsBeforeTyping + 1);
        EXPECT_EQ (gestures.ends, gestures.begins);
        EXPECT_FLOAT_EQ (host.value (ParamIDs::ceiling), -6.0f);
    }

    //==============================================================================
    // The dial's centre and radius for a knob, as paint computes them.
    struct Dial
    {
        juce::Point<float> centre;
        float radius;

        // Angles run clockwise from twelve o'clock. x uses sin, and y subtracts cos because screen
        // y grows downward. At angle 2π the point is (centre.x, centre.y − radius), and the result
        // is floored to a pixel.
        juce::Point<int> pixelAt (float angle) const
        {
            return { (int) std::floor (centre.x + radius * std::sin (angle)),
                     (int) std::floor (centre.y - radius * std::cos (angle)) };
        }
    };

    // Softness at {3, 16, 78, 78}, inset by 4, gives {7, 20, 70, 70}, with centre (42, 55) and
    // radius 35. Ceiling at {9, 16, 86, 86}, inset by 5, gives centre (52, 59) and radius 38.
    Dial dialOf (Knob& knob)
    {
        const auto scale = (bool) knob.getSlider().getProperties()[Knob::scaleProperty];
        const auto dial = knob.getSlider().getBounds().toFloat().reduced (scale ? 5.0f : 4.0f);
        return { dial.getCentre(), 0.5f * juce::jmin (dial.getWidth(), dial.getHeight()) };
    }

    constexpr float pi = juce::MathConstants<float>::pi;
    // These angles are written in the range where twelve o'clock is 2π. Nine o'clock at 1.5π lies
    // left of the dial centre and three o'clock at 2.5π lies right of it.
    constexpr float nineOClock = 1.5f * pi;
    constexpr float twelveOClock = 2.0f * pi;
    constexpr float threeOClock = 2.5f * pi;

    struct ArcCase
    {
        const char* name;
        const char* parameter;
        float value;
        float angle;
        bool onArc;   // accent colour there, else the bare track
    };

    class KnobArc : public KnobFixture, public ::testing::WithParamInterface<ArcCase> {};

    // Sets the value, renders the knob, and checks that one point on the track radius shows either
    // the accent (on the arc) or the bare track colour.
    TEST_P (KnobArc, ValueArcCoversTheRightPartOfTheTrack)
    {
        const auto& c = GetParam();
        host.set (c.parameter, c.value);
        // Only ceiling and gain appear in the table, so any other id falls through to gain.
        auto& knob = juce::String (c.parameter) == ParamIDs::ceiling ? ceiling : gain;
        const auto accent = &knob == &ceiling ? Palette::blueAccent : Palette::lightText;

        const auto image = pictureOf (knob);
        saveArtefact (image, juce::String ("knob-arc-") + c.name + ".png");
        const auto pixel = dialOf (knob).pixelAt (c.angle);
        EXPECT_TRUE (pixelNear (image, pixel.x, pixel.y, c.onArc ? accent : Palette::knobTrack(), 6)) << c.name;
    }

    // Ceiling's arc grows from its start angle, so at −12 it covers nine o'clock but not three.
    // Gain's arc starts at 0 dB: at +12 it covers twelve but not nine, and at −9 it covers 1.6π
    // but not twelve. At the bottom of either range no arc is drawn.
    INSTANTIATE_TEST_SUITE_P (Arcs, KnobArc, ::testing::Values (
        ArcCase { "ceiling-mid-covers-nine", ParamIDs::ceiling, -12.0f, nineOClock, true },
        ArcCase { "ceiling-mid-leaves-three", ParamIDs::ceiling, -12.0f, threeOClock, false },
        ArcCase { "ceiling-top-covers-three", ParamIDs::ceiling, 0.0f, threeOClock, true },
        ArcCase { "ceiling-bottom-no-arc", ParamIDs::ceiling, -24.0f, nineOClock, false },
        ArcCase { "gain-boost-covers-twelve", ParamIDs::gain, 12.0f, twelveOClock, true },
        ArcCase { "gain-boost-leaves-nine", ParamIDs::gain, 12.0f, nineOClock, false },
        ArcCase { "gain-cut-covers-between", ParamIDs::gain, -9.0f, 1.6f * pi, true },
        ArcCase { "gain-cut-leaves-twelve", ParamIDs::gain, -9.0f, twelveOClock, false },
        ArcCase { "gain-zero-no-arc", ParamIDs::gain, 0.0f, 1.85f * pi, false }));

    // For ceiling the radius is 38, so the body radius is about 26.2. The pointer is sampled about
    // 15.7 pixels above the centre, and the body about 13.1 pixels below it.
    TEST_F (KnobFixture, PointerAndScaleAreDrawn)
    {
        host.set (ParamIDs::ceiling, -12.0f);   // pointer straight up
        const auto image = pictureOf (ceiling);
        const auto dial = dialOf (ceiling);
        const auto bodyRadius = 0.69f * dial.radius;

        // The pointer sits on the body, half-way out at twelve o'clock.
        EXPECT_TRUE (pixelNear (image, (int) dial.centre.x, (int) (dial.centre.y - 0.6f * bodyRadius),
                                Palette::lightText, 4));
        // The body elsewhere.
        EXPECT_TRUE (pixelNear (image, (int) dial.centre.x, (int) (dial.centre.y + 0.5f * bodyRadius),
                                Palette::raisedPanel, 2));
        // A scale dot at the start angle, 4.5 pixels outside the track.
        const Dial dots { dial.centre, dial.radius + 4.5f };
        const auto dot = dots.pixelAt (Knob::startAngle + Knob::sweepAngle * 0.5f);
        EXPECT_TRUE (pixelNear (image, dot.x, dot.y, Palette::dimText.withAlpha (0.7f), 3));
    }

    // At 100 the softness arc covers nine o'clock. Dimming must change only how the dial is drawn,
    // not how it reacts to the mouse.
    TEST_F (KnobFixture, DimmedKnobFadesItsDialButKeepsWorking)
    {
        host.set (ParamIDs::softness, 100.0f);
        const auto bright = pictureOf (softness);
        softness.dimmed = true;
        const auto faded = pictureOf (softness);
        saveArtefact (faded, "knob-dimmed.png");

        const auto pixel = dialOf (softness).pixelAt (nineOClock);
        EXPECT_TRUE (pixelNear (bright, pixel.x, pixel.y, Palette::paleGrey, 6));
        // Track and arc both at alpha 0.3, the arc over the track.
        const auto fadedArc = Palette::knobTrack().withAlpha (0.3f).overlaidWith (Palette::paleGrey.withAlpha (0.3f));
        EXPECT_TRUE (pixelNear (faded, pixel.x, pixel.y, fadedArc, 6));

        SyntheticMouse mouse (softness.getSlider());
        mouse.press ({ 39.0f, 39.0f });
        // A 50-pixel downward drag at 0.4 per pixel should take the value from 100 to about 80.
        mouse.dragTo ({ 39.0f, 89.0f });
        mouse.release ({ 39.0f, 89.0f });
        EXPECT_LT (host.value (ParamIDs::softness), 100.0f);
    }

    // Places the three knobs in a row, renders it at twice the size, and saves the image. Each
    // knob is then checked at its nine o'clock arc point.
    TEST_F (KnobFixture, PictureForTheDocs)
    {
        host.set (ParamIDs::ceiling, -6.0f);
        host.set (ParamIDs::gain, 4.5f);
        host.set (ParamIDs::softness, 35.0f);

        juce::Component row;
        row.setSize (300, 124);
        row.addAndMakeVisible (ceiling);
        row.addAndMakeVisible (softness);
        row.addAndMakeVisible (gain);
        ceiling.setTopLeftPosition (6, 2);
        softness.setTopLeftPosition (116, 6);
        gain.setTopLeftPosition (206, 6);

        const auto image = pictureOn (row, Palette::panel, 2.0f);
        saveArtefact (image, "knob.png");

        // Each knob shows its value arc in its own accent, at twice the size.
        for (auto* knob : { &ceiling, &softness, &gain })
        {
            const auto dial = dialOf (*knob);
            // Takes the dial's leftmost track point, moves it into row coordinates, then doubles
            // it for the 2× render. The pixel checked is one to the right of it.
            const auto arcPoint = (knob->getPosition().toFloat() + dial.centre.translated (-dial.radius, 0.0f)) * 2.0f;
            const auto accent = knob == &ceiling ? Palette::blueAccent
                                                 : (knob == &softness ? Palette::paleGrey : Palette::lightText);
            const auto expected = knob == &gain ? Palette::knobTrack() : accent;   // gain's arc starts at 0 dB
            EXPECT_TRUE (pixelNear (image, (int) arcPoint.x + 1, (int) arcPoint.y, expected, 6));
        }
    }
}
} // namespace krel
