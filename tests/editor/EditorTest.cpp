// The editor as a user meets it: layout, scaling, lifecycle, the refresh tick, menus and keys.
#include "editor/KrelAudioProcessorEditor.h"
#include "editor/Texts.h"
#include "state/StateTestSupport.h"
#include "support/MessageLoop.h"
#include "support/ProcessorHarness.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace krel
{
using namespace juce;
using test_signals::makeSine;

namespace
{
    // Every editor test runs with its own HOME: the language and tips switches write the settings file.
    struct EditorFixture : ::testing::Test
    {
        StateTest::ScopedTemporaryHome home;
        ProcessorHarness h;
        std::unique_ptr<KrelAudioProcessorEditor> editor;

        void SetUp() override
        {
            h.prepare (48000.0, 480);
            editor.reset (dynamic_cast<KrelAudioProcessorEditor*> (h.processor->createEditor()));
            ASSERT_NE (editor, nullptr);
        }

        KrelContent& content() { return editor->getContent(); }

        float raw (const char* id) { return h.processor->apvts.getRawParameterValue (id)->load(); }

        void feed (int samples, double amplitude = 0.5)
        {
            auto b = makeSine<double> (2, samples, 1000.0, amplitude);
            h.run (b, 480);
        }
    };
}

TEST_F (EditorFixture, EveryControlSitsAtItsCanvasPosition)
{
    auto& c = content();
    const std::pair<Component*, Rectangle<int>> expected[] {
        { &c.presetsButton, { 236, 14, 150, 22 } }, { &c.aButton, { 392, 14, 24, 22 } },
        { &c.bButton, { 418, 14, 24, 22 } },        { &c.undoButton, { 450, 14, 22, 22 } },
        { &c.redoButton, { 474, 14, 22, 22 } },     { &c.qualityButton, { 700, 14, 46, 22 } },
        { &c.languageButton, { 822, 14, 36, 22 } }, { &c.tipsButton, { 862, 14, 24, 22 } },
        { &c.waveView, { 14, 52, 774, 316 } },      { &c.curveView, { 28, 86, 150, 120 } },
        { &c.inMeter, { 806, 60, 32, 250 } },       { &c.outMeter, { 844, 60, 32, 250 } },
        { &c.ceilingKnob, { 24, 382, 104, 120 } },  { &c.softnessKnob, { 430, 386, 84, 112 } },
        { &c.gainKnob, { 540, 386, 84, 112 } },     { &c.deltaButton, { 790, 422, 80, 26 } },
        { &c.modeButtons[0], { 142, 410, 62, 24 } }, { &c.modeButtons[3], { 334, 410, 62, 24 } },
    };
    for (const auto& [component, bounds] : expected)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName();

    // Later children stack above earlier ones: the curve view sits over the wave view.
    EXPECT_LT (c.getIndexOfChildComponent (&c.waveView), c.getIndexOfChildComponent (&c.curveView));
}

TEST_F (EditorFixture, ResizingScalesTheFixedCanvasInItsAspectRatio)
{
    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 520);

    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    struct Case { Rectangle<int> asked; int width; };
    for (const auto& c : { Case { { 0, 0, 3000, 1000 }, 1800 }, Case { { 0, 0, 300, 170 }, 675 }, Case { { 0, 0, 1350, 780 }, 1350 } })
    {
        constrainer->setBoundsForComponent (editor.get(), c.asked, false, false, true, true);
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_NEAR (editor->getHeight(), c.width * 520.0 / 900.0, 1.0);
        EXPECT_EQ (content().getBounds(), Rectangle<int> (0, 0, 900, 520));
        EXPECT_FLOAT_EQ (content().getTransform().mat00, (float) c.width / 900.0f);
    }

    // A new editor opens at the design size whatever the last one had.
    editor.reset (dynamic_cast<KrelAudioProcessorEditor*> (h.processor->createEditor()));
    EXPECT_EQ (editor->getBounds().getWidth(), 900);
    EXPECT_EQ (editor->getBounds().getHeight(), 520);
}

TEST_F (EditorFixture, MeteringRunsOnlyWhileAnEditorExists)
{
    EXPECT_TRUE (h.processor->meteringActive.load());
    editor.reset();
    EXPECT_FALSE (h.processor->meteringActive.load());
}

TEST_F (EditorFixture, HistoryFillsAtFourHundredEntriesPerSecondAndFreezeDropsThem)
{
    feed (48000);
    content().tick();
    EXPECT_EQ (content().getHistory().count, 400);
    EXPECT_GT (content().curveView.inputPeak, 0.45f);

    content().waveView.freezeButton.setToggleState (true, dontSendNotification);
    feed (24000);
    content().tick();
    EXPECT_EQ (content().getHistory().count, 400);
    PeakHistoryEntry rest[4];
    EXPECT_EQ (h.processor->readPeakHistory (rest, 4), 0) << "frozen ticks still drain the feed";

    content().waveView.freezeButton.setToggleState (false, dontSendNotification);
    feed (4800);
    content().tick();
    EXPECT_EQ (content().getHistory().count, 440);
}

TEST_F (EditorFixture, OverWarningHoldsSixtyTicksAndRestarts)
{
    h.processor->overCeiling = true;
    content().tick();
    EXPECT_EQ (content().getOverCountdown(), 60);
    for (int i = 0; i < 30; ++i)
        content().tick();
    EXPECT_EQ (content().getOverCountdown(), 30);

    h.processor->overCeiling = true;
    content().tick();
    EXPECT_EQ (content().getOverCountdown(), 60);
    for (int i = 0; i < 60; ++i)
        content().tick();
    EXPECT_EQ (content().getOverCountdown(), 0);
}

TEST_F (EditorFixture, OutputMeterShowsGainOnlyWithoutDelta)
{
    h.set ("ganancia", 6.0f);
    content().tick();
    EXPECT_FLOAT_EQ (content().outMeter.offsetDb, 6.0f);
    h.set ("delta", 1.0f);
    content().tick();
    EXPECT_FLOAT_EQ (content().outMeter.offsetDb, 0.0f);
}

TEST_F (EditorFixture, QualityMenuResults)
{
    struct Case { int id; const char* parameter; float value; };
    const Case cases[] { { 103, "calidad", 3.0f }, { 108, "calidad", 8.0f }, { 200, "calidad_render", 0.0f },
                         { 201, "calidad_render", 1.0f }, { 209, "calidad_render", 9.0f },
                         { 301, "fase", 1.0f }, { 300, "fase", 0.0f } };
    for (const auto& c : cases)
    {
        content().handleQualityMenuResult (c.id);
        EXPECT_FLOAT_EQ (raw (c.parameter), c.value) << c.id;
    }

    content().handleQualityMenuResult (103);
    EXPECT_EQ (content().qualityButton.getButtonText(), "x8") << "the button follows at once, not at the next tick";
    content().handleQualityMenuResult (0);
    EXPECT_FLOAT_EQ (raw ("calidad"), 3.0f);
}

TEST_F (EditorFixture, PresetsMenuResults)
{
    content().handlePresetsMenuResult (501, {}, {});
    EXPECT_EQ (content().presetsButton.getButtonText(), h.processor->getState().getPresetName());
    EXPECT_TRUE (h.processor->getState().getPresetName().isNotEmpty());

    h.set ("techo", -7.0f);
    content().handlePresetsMenuResult (1, {}, {});
    EXPECT_FLOAT_EQ (raw ("techo"), 0.0f);
    EXPECT_EQ (content().presetsButton.getButtonText(), "PRESETS");

    // A user file from the list taken when the menu opened; an index past the list does nothing.
    auto folder = home.path().getChildFile ("presets");
    folder.createDirectory();
    const auto file = folder.getChildFile ("Loud.krpreset");
    h.set ("techo", -5.0f);
    ASSERT_TRUE (h.processor->getState().savePresetFile (file));
    h.set ("techo", -1.0f);
    content().handlePresetsMenuResult (1001, { file }, folder);
    EXPECT_FLOAT_EQ (raw ("techo"), -1.0f);
    content().handlePresetsMenuResult (1000, { file }, folder);
    EXPECT_FLOAT_EQ (raw ("techo"), -5.0f);
    EXPECT_EQ (content().presetsButton.getButtonText(), "Loud");
}

TEST_F (EditorFixture, UndoKeysNeedCtrlAndAreAlwaysConsumedWithIt)
{
    auto& c = content();
    const auto ctrl = ModifierKeys::ctrlModifier;
    EXPECT_TRUE (c.keyPressed (KeyPress ('z', ctrl, 0))) << "consumed even with nothing to undo";
    EXPECT_FALSE (c.keyPressed (KeyPress ('z', 0, 0)));
    EXPECT_FALSE (c.keyPressed (KeyPress ('x', ctrl, 0)));

    h.processor->undoManager.beginNewTransaction();
    h.processor->setParameterValue ("techo", -9.0f);
    h.processor->apvts.copyState();   // the tree records the change now rather than on its timer
    ASSERT_TRUE (h.processor->undoManager.canUndo());

    EXPECT_TRUE (c.keyPressed (KeyPress ('z', ctrl | ModifierKeys::altModifier, 0)));
    EXPECT_FLOAT_EQ (raw ("techo"), 0.0f);
    EXPECT_TRUE (c.keyPressed (KeyPress ('z', ctrl | ModifierKeys::shiftModifier, 0)));
    EXPECT_FLOAT_EQ (raw ("techo"), -9.0f);
    EXPECT_TRUE (c.keyPressed (KeyPress ('z', ctrl, 0)));
    EXPECT_TRUE (c.keyPressed (KeyPress ('y', ctrl, 0)));
    EXPECT_FLOAT_EQ (raw ("techo"), -9.0f);

    c.refreshHeader();
    EXPECT_TRUE (c.undoButton.isEnabled());
    EXPECT_FALSE (c.redoButton.isEnabled());
}

TEST_F (EditorFixture, HostRestoresAndReadsStateFromAnotherThreadWhileTheEditorTicks)
{
    // The editor's tick reads the undo history and the controls on the message thread while a host
    // restores and reads the state from a thread of its own; the thread-sanitizer run sees any
    // access left unordered. Each restore holds when the call returns: the parameters and the
    // state read back right after it are the restored ones, whatever the message thread has done.
    auto& p = *h.processor;
    p.undoManager.beginNewTransaction();
    p.setParameterValue ("ganancia", 3.0f);
    p.apvts.copyState();
    ASSERT_TRUE (p.undoManager.canUndo());

    struct Restore { MemoryBlock state; float ceiling; const char* presetName; };
    const Restore restores[] {
        { StateTest::wrap (StateTest::stateXml ({ { "techo", "-3" } }, "presetName=\"First\"")), -3.0f, "First" },
        { StateTest::wrap (StateTest::stateXml ({ { "techo", "-9" }, { "ganancia", "2" } }, "presetName=\"Last\"")), -9.0f, "Last" },
    };
    std::atomic<bool> done { false };
    std::atomic<int> notHeld { 0 }, readBackWrong { 0 };

    std::thread host ([&]
    {
        for (int i = 0; i < 40; ++i)
        {
            const auto& r = restores[i % 2];
            StateTest::restore (p, r.state);
            notHeld += raw ("techo") == r.ceiling ? 0 : 1;

            const auto xml = parseXML (StateTest::textOf (StateTest::stateOf (p)));
            const auto* ceiling = xml != nullptr ? xml->getChildByAttribute ("id", "techo") : nullptr;
            readBackWrong += ceiling != nullptr && (float) ceiling->getDoubleAttribute ("value") == r.ceiling
                             && xml->getStringAttribute ("presetName") == r.presetName ? 0 : 1;
        }
        done = true;
    });

    // The tick's header refresh runs back to back, with the message loop pumped now and then so
    // the editor's own timer and the restores' installs run too: a pumped loop alone orders both
    // threads through the message queue's lock and would hide an unordered access from the sanitizer.
    for (int reads = 0; ! done.load(); ++reads)
    {
        content().refreshHeader();
        if (reads % 64 == 0)
            pumpMessagesFor (1);
    }
    host.join();

    EXPECT_EQ (notHeld.load(), 0) << "a restore had not taken effect when the call returned";
    EXPECT_EQ (readBackWrong.load(), 0) << "a state read right after a restore was not the restored one";
    EXPECT_FLOAT_EQ (raw ("techo"), -9.0f);
    EXPECT_FLOAT_EQ (raw ("ganancia"), 2.0f);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return p.getState().getPresetName() == "Last"; }))
        << "the last restore was not installed";
    EXPECT_FALSE (p.undoManager.canUndo());
    content().refreshHeader();
    EXPECT_FALSE (content().undoButton.isEnabled());
}

TEST (UndoTransactionHook, APressKeepsEarlierChangesInTheirOwnStep)
{
    // Two quick gestures: the parameter tree's timer has not recorded the first change when the
    // second control is pressed (no message loop runs here, as when the press comes within its
    // interval). Undo must take back the second gesture only.
    ProcessorHarness h;
    auto& p = *h.processor;
    UndoTransactionHook hook (p);
    const auto raw = [&] (const char* id) { return p.apvts.getRawParameterValue (id)->load(); };

    hook.startNewStep();   // press on the ceiling knob
    h.set ("techo", -9.0f);
    hook.startNewStep();   // press on the gain knob
    h.set ("ganancia", 4.0f);
    hook.startNewStep();   // press on the undo button

    ASSERT_TRUE (p.undoManager.undo());
    EXPECT_FLOAT_EQ (raw ("ganancia"), 0.0f);
    EXPECT_FLOAT_EQ (raw ("techo"), -9.0f) << "the ceiling change slipped into the gain's step";
    ASSERT_TRUE (p.undoManager.undo());
    EXPECT_FLOAT_EQ (raw ("techo"), 0.0f);

    hook.startNewStep();   // a press that changes nothing leaves no empty step
    EXPECT_FALSE (p.undoManager.undo());
}

TEST_F (EditorFixture, ABButtonsShowExactlyTheLiveSlot)
{
    auto& c = content();
    EXPECT_TRUE (c.aButton.getToggleState());
    EXPECT_FALSE (c.bButton.getToggleState());

    h.set ("techo", -3.0f);
    c.bButton.onClick();   // B entered for the first time keeps the current sound
    EXPECT_FALSE (c.aButton.getToggleState());
    EXPECT_TRUE (c.bButton.getToggleState());
    EXPECT_FLOAT_EQ (raw ("techo"), -3.0f);

    h.set ("techo", -10.0f);
    c.aButton.onClick();
    EXPECT_FLOAT_EQ (raw ("techo"), -3.0f);
    c.bButton.onClick();
    EXPECT_FLOAT_EQ (raw ("techo"), -10.0f);
}

TEST_F (EditorFixture, LanguageSwitchChangesEveryButtonTextAtOnce)
{
    auto& c = content();
    const bool startEnglish = isEnglish();
    c.languageButton.onClick();
    ASSERT_NE (isEnglish(), startEnglish);

    const bool english = isEnglish();
    EXPECT_EQ (c.languageButton.getButtonText(), english ? "EN" : "ES");
    EXPECT_EQ (c.modeButtons[3].getButtonText(), english ? String ("HYBRID") : utf8 ("H\xc3\x8d" "BRIDO"));
    EXPECT_EQ (c.waveView.freezeButton.getButtonText(), english ? "FREEZE" : "CONGELAR");

    c.languageButton.onClick();
    EXPECT_EQ (isEnglish(), startEnglish);
    EXPECT_EQ (c.languageButton.getButtonText(), startEnglish ? "EN" : "ES");
}

TEST_F (EditorFixture, TipsSwitchCreatesAndRemovesTheTooltipWindow)
{
    auto& c = content();
    c.applyTips (true);
    EXPECT_NE (c.getTooltipWindow(), nullptr);
    c.tipsButton.setToggleState (false, dontSendNotification);
    c.tipsButton.onClick();
    EXPECT_EQ (c.getTooltipWindow(), nullptr);
    EXPECT_FALSE (areTipsEnabled());
}

TEST_F (EditorFixture, ModeButtonsFollowTheParameterAndDimSoftnessInHard)
{
    auto& c = content();
    c.modeButtons[2].onClick();
    EXPECT_FLOAT_EQ (raw ("modo"), 2.0f);
    EXPECT_TRUE (c.modeButtons[2].getToggleState());
    EXPECT_FALSE (c.modeButtons[0].getToggleState());
    EXPECT_FALSE (c.softnessKnob.dimmed);

    h.set ("modo", 0.0f);   // automation
    c.tick();
    EXPECT_TRUE (c.modeButtons[0].getToggleState());
    EXPECT_TRUE (c.softnessKnob.dimmed);
}

TEST_F (EditorFixture, PressesOutsideTheTitleOpenNothing)
{
    auto& c = content();
    auto press = [&] (Component& target, Point<float> at)
    {
        const auto source = Desktop::getInstance().getMainMouseSource();
        const MouseEvent e (source, at, ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                            &target, &target, Time::getCurrentTime(), at, Time::getCurrentTime(), 1, false);
        target.mouseDown (e);
    };

    press (c, { 300.0f, 200.0f });
    press (c, { 170.0f, 20.0f });
    EXPECT_EQ (c.getAboutWindow(), nullptr);
}

// The about panel opens from the title; a second one replaces the first, and the first one's
// dismissal must not close the second (the callback resets only its own panel).
TEST_F (EditorFixture, AboutPanelOpensFromTheTitleAndStaysWhenReplaced)
{
    if (Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "an alert window needs a display (the test command runs under Xvfb)";

    auto& c = content();
    const auto source = Desktop::getInstance().getMainMouseSource();
    const Point<float> onTitle { 60.0f, 20.0f };
    c.mouseDown (MouseEvent (source, onTitle, ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, Time::getCurrentTime(), onTitle, Time::getCurrentTime(), 1, false));
    ASSERT_NE (c.getAboutWindow(), nullptr);
    EXPECT_TRUE (c.getAboutWindow()->isCurrentlyModal());

    auto* first = c.getAboutWindow();
    c.showAbout();
    auto* second = c.getAboutWindow();
    EXPECT_NE (second, first);
    pumpMessagesFor (50);
    EXPECT_EQ (c.getAboutWindow(), second);

    second->exitModalState (0);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return c.getAboutWindow() == nullptr; }, 2000));
}

// The audio thread keeps running while the host opens and closes editors on the message thread.
TEST (EditorThread, OpeningAndClosingWhileAudioRuns)
{
    StateTest::ScopedTemporaryHome home;
    ProcessorHarness h;
    h.prepare (48000.0, 256);

    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        AudioBuffer<float> b (2, 256);
        MidiBuffer midi;
        while (! stop)
        {
            for (int i = 0; i < 256; ++i)
                b.setSample (0, i, 0.9f), b.setSample (1, i, -0.9f);
            h.processor->processBlock (b, midi);
        }
    });

    for (int round = 0; round < 20; ++round)
    {
        std::unique_ptr<AudioProcessorEditor> editor (h.processor->createEditor());
        for (int t = 0; t < 3; ++t)
            dynamic_cast<KrelAudioProcessorEditor&> (*editor).getContent().tick();
    }

    stop = true;
    audio.join();
    EXPECT_FALSE (h.processor->meteringActive.load());
}
} // namespace krel
