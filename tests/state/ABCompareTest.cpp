/*
 * Tests A/B slots and the undo history together: a processor's slot switches, what each switch
 * keeps for its slot, and when the history is cleared. Each test builds its own processor through
 * makeProcessor, so nothing carries over between tests. gesture stands in for the editor. It opens
 * a transaction, then sets each value and has the tree copy it, which records it in the undo
 * manager.
 */
#include "StateTestSupport.h"
#include "state/FactoryPresets.h"

namespace krel
{
using namespace juce;
using namespace StateTest;

namespace
{
    // One control gesture as the editor makes it: a new transaction, then the values, recorded
    // when the parameter tree copies them (its timer, or copyState()).
    void gesture (KrelAudioProcessor& p, const char* id, std::initializer_list<float> values)
    {
        // A new transaction per gesture is what makes each gesture one undo step.
        p.undoManager.beginNewTransaction();
        for (auto v : values)
        {
            setValue (p, id, v);
            // No timer runs in these tests, so copyState is what records the value now.
            p.apvts.copyState();
        }
    }

    int undoSteps (KrelAudioProcessor& p)
    {
        int steps = 0;
        // undo returns false once nothing is left, so the count is the number of steps, and the
        // processor ends at its oldest state.
        while (p.undoManager.undo())
            ++steps;
        return steps;
    }
}

TEST (ABCompare, SelectingTheCurrentSlotKeepsTheHistory)
{
    auto p = makeProcessor();
    gesture (*p, ParamIDs::ceiling, { -3.0f });
    ASSERT_TRUE (p->undoManager.canUndo());

    // Slot 0 is already current, so this is no switch: the history survives and nothing is stored
    // for slot 0.
    p->getState().getABSlots().select (0);

    EXPECT_TRUE (p->undoManager.canUndo());
    EXPECT_FALSE (p->getState().getABSlots().isStored (0));
}

TEST (ABCompare, FirstSwitchToBKeepsTheSettingsAndClearsTheHistory)
{
    auto p = makeProcessor();
    setValues (*p, changedValues());
    p->getState().applyFactoryPreset (0);
    const auto values = allValues (*p);
    gesture (*p, ParamIDs::ceiling, { -3.0f });
    p->undoManager.undo();
    ASSERT_TRUE (p->undoManager.canRedo());

    // On the first switch to B, slot A is stored and B starts from the current values and preset
    // name. Both undo and redo are cleared.
    p->getState().getABSlots().select (1);

    EXPECT_EQ (1, p->getState().getABSlots().getCurrent());
    EXPECT_EQ (values, allValues (*p));
    EXPECT_EQ (String ("Pistas"), p->getState().getPresetName());
    EXPECT_TRUE (p->getState().getABSlots().isStored (0));
    EXPECT_FALSE (p->getState().getABSlots().isStored (1));
    EXPECT_FALSE (p->undoManager.canUndo());
    EXPECT_FALSE (p->undoManager.canRedo());
}

TEST (ABCompare, EachSlotKeepsItsOwnSettings)
{
    auto p = makeProcessor();
    setValue (*p, ParamIDs::ceiling, -6.0f);
    p->getState().getABSlots().select (1);
    setValue (*p, ParamIDs::ceiling, -1.0f);

    p->getState().getABSlots().select (0);
    EXPECT_EQ (-6.0f, valueOf (*p, ParamIDs::ceiling));
    p->getState().getABSlots().select (1);
    EXPECT_EQ (-1.0f, valueOf (*p, ParamIDs::ceiling));
    p->getState().getABSlots().select (0);
    EXPECT_EQ (-6.0f, valueOf (*p, ParamIDs::ceiling));
}

TEST (ABCompare, EachSlotKeepsItsOwnPresetName)
{
    auto p = makeProcessor();
    p->getState().applyFactoryPreset (0);
    p->getState().getABSlots().select (1);
    EXPECT_EQ (String ("Pistas"), p->getState().getPresetName());

    p->getState().applyFactoryPreset (2);
    p->getState().getABSlots().select (0);
    EXPECT_EQ (String ("Pistas"), p->getState().getPresetName());
    EXPECT_EQ (0.0f, valueOf (*p, ParamIDs::quality));

    p->getState().getABSlots().select (1);
    EXPECT_EQ (getFactoryPresetName (2, false), p->getState().getPresetName());
    EXPECT_EQ (3.0f, valueOf (*p, ParamIDs::quality));
}

TEST (ABCompare, EveryEffectiveSwitchClearsTheHistory)
{
    auto p = makeProcessor();
    p->getState().getABSlots().select (1);

    // Each gesture lowers the ceiling by one more dB (-1, -2, then -3, -4, then -5, -6), so no
    // switch lands on a value a slot already holds.
    float ceiling = 0.0f;     // each gesture sets a value no slot holds yet
    for (int target : { 0, 1, 0 })
    {
        gesture (*p, ParamIDs::ceiling, { --ceiling });
        gesture (*p, ParamIDs::ceiling, { --ceiling });
        // Undoing one of the two gestures leaves one step to undo and one to redo, so a switch
        // must clear both.
        p->undoManager.undo();
        ASSERT_TRUE (p->undoManager.canUndo() && p->undoManager.canRedo());

        p->getState().getABSlots().select (target);

        EXPECT_FALSE (p->undoManager.canUndo()) << target;
        EXPECT_FALSE (p->undoManager.canRedo()) << target;
        EXPECT_FALSE (p->undoManager.undo()) << target;
    }
}

TEST (ABCompare, SlotIndexIsLimited)
{
    struct Case { int requested; int selected; };
    // 7 becomes 1 and -3 becomes 0. For cases expecting 0, the processor first switches to 1, so a
    // result of 0 comes from the request itself.
    for (auto c : { Case { 7, 1 }, Case { -3, 0 }, Case { 1, 1 }, Case { 0, 0 } })
    {
        auto p = makeProcessor();
        if (c.selected == 0)
            p->getState().getABSlots().select (1);

        p->getState().getABSlots().select (c.requested);
        EXPECT_EQ (c.selected, p->getState().getABSlots().getCurrent()) << c.requested;
    }
}

TEST (ABCompare, OneStepPerGestureWithRepeatedValuesMerged)
{
    auto p = makeProcessor();
    gesture (*p, ParamIDs::ceiling, { -1.0f, -2.0f, -3.0f, -4.0f });
    gesture (*p, ParamIDs::ceiling, { -5.0f });
    gesture (*p, ParamIDs::softness, { 10.0f, 20.0f });

    // The four values in one transaction merge into one step, giving three steps. Undoing all of
    // them returns ceiling and softness to their values before any gesture.
    EXPECT_EQ (3, undoSteps (*p));
    EXPECT_EQ (0.0f, valueOf (*p, ParamIDs::ceiling));
    EXPECT_EQ (50.0f, valueOf (*p, ParamIDs::softness));
}

TEST (ABCompare, PresetNameAndVersionAreNotUndone)
{
    auto p = makeProcessor();
    // The restored state sets ceiling -2 and the preset name "Host" before the preset is applied.
    restore (*p, wrap (stateXml ({ { ParamIDs::ceiling, "-2" } }, "presetName=\"Host\"")));
    p->getState().applyFactoryPreset (1);

    // One undo reverts the preset's values but keeps its name and the stateVersion property.
    // Nothing more can be undone, so the restore left no step.
    EXPECT_TRUE (p->undoManager.undo());
    EXPECT_EQ (-2.0f, valueOf (*p, ParamIDs::ceiling));
    EXPECT_EQ (getFactoryPresetName (1, false), p->getState().getPresetName());
    EXPECT_TRUE (p->apvts.state.hasProperty ("stateVersion"));
    EXPECT_FALSE (p->undoManager.canUndo());
}
} // namespace krel
