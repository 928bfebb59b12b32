/*
 * Tests the factory preset table and applying its presets to a processor. It covers the names in
 * both languages, which parameters a preset leaves alone, the values each preset sets over the
 * defaults, the init preset, and how applying a preset shows in undo history and A/B slots.
 * Expected values are maps built from defaultValues and compared parameter by parameter within
 * 1e-5.
 */
#include "StateTestSupport.h"
#include "state/FactoryPresets.h"

namespace krel
{
using namespace juce;
using namespace StateTest;

namespace
{
    // Copies the defaults and overwrites only the listed ids. Their const char* keys become
    // std::string map keys.
    std::map<std::string, float> defaultsWith (std::initializer_list<std::pair<const char*, float>> changes)
    {
        auto values = defaultValues();
        for (const auto& [id, value] : changes)
            values[id] = value;
        return values;
    }

    void expectValues (const std::map<std::string, float>& expected, KrelAudioProcessor& p, const std::string& label)
    {
        for (const auto& [id, value] : expected)
            EXPECT_NEAR (value, valueOf (p, id.c_str()), 1.0e-5f) << label << ": " << id;
    }
}

TEST (FactoryPresets, TableNamesAndExemptParameters)
{
    ASSERT_EQ (3, getNumFactoryPresets());
    // The count function and the table's size must agree.
    ASSERT_EQ (3u, getFactoryPresets().size());

    struct Name { int index; bool english; const char* utf8; };
    // Indices are clamped: -1 gives the first preset's name and 9 the last's. Building the
    // expected String through CharPointer_UTF8 lets the non-ASCII bytes compare as text.
    const Name names[] {
        { 0, true, "Tracks" }, { 0, false, "Pistas" },
        { 1, true, "Before the limiter" }, { 1, false, "Antes del limitador" },
        { 2, true, "After the limiter" }, { 2, false, "Despu\xc3\xa9s del limitador" },
        { -1, true, "Tracks" }, { 9, false, "Despu\xc3\xa9s del limitador" },
    };
    for (const auto& n : names)
        EXPECT_EQ (String (CharPointer_UTF8 (n.utf8)), getFactoryPresetName (n.index, n.english)) << n.index;

    for (auto* id : ParamIDs::all)
    {
        // Only bypass and delta may be exempt, and the check on "Bypass" below shows ids are
        // matched case-sensitively.
        const bool exempt = String (id) == "bypass" || String (id) == "delta";
        EXPECT_EQ (exempt, isExemptFromPresets (id)) << id;
    }
    EXPECT_FALSE (isExemptFromPresets ("Bypass"));
}

TEST (FactoryPresets, EachPresetSetsItsValuesOverTheDefaults)
{
    struct Case { int index; std::map<std::string, float> expected; const char* nameUtf8; };
    const Case cases[] {
        { 0, defaultsWith ({ { ParamIDs::mode, 0.0f }, { ParamIDs::quality, 0.0f } }), "Pistas" },
        { 1, defaultsWith ({ { ParamIDs::mode, 3.0f }, { ParamIDs::softness, 50.0f }, { ParamIDs::quality, 3.0f } }),
          "Antes del limitador" },
        { 2, defaultsWith ({ { ParamIDs::mode, 0.0f }, { ParamIDs::ceiling, -0.1f }, { ParamIDs::quality, 3.0f } }),
          "Despu\xc3\xa9s del limitador" },
        { -1, defaultsWith ({ { ParamIDs::mode, 0.0f }, { ParamIDs::quality, 0.0f } }), "Pistas" },
        { 9, defaultsWith ({ { ParamIDs::mode, 0.0f }, { ParamIDs::ceiling, -0.1f }, { ParamIDs::quality, 3.0f } }),
          "Despu\xc3\xa9s del limitador" },
    };

    for (const auto& c : cases)
    {
        // Exempt parameters are tried both off and on, so a preset that forced either value would
        // fail one of the runs.
        for (const float exemptState : { 0.0f, 1.0f })
        {
            auto p = makeProcessor();
            setValues (*p, changedValues());
            setValue (*p, ParamIDs::bypass, exemptState);
            setValue (*p, ParamIDs::delta, exemptState);

            p->getState().applyFactoryPreset (c.index);

            auto expected = c.expected;
            expected[ParamIDs::bypass] = exemptState;
            expected[ParamIDs::delta] = exemptState;
            expectValues (expected, *p, "preset " + std::to_string (c.index));
            EXPECT_EQ (String (CharPointer_UTF8 (c.nameUtf8)), p->getState().getPresetName());

            // Applying it again after other changes gives the same state.
            setValue (*p, ParamIDs::gain, 7.0f);
            setValue (*p, ParamIDs::mode, 1.0f);
            p->getState().applyFactoryPreset (c.index);
            expectValues (expected, *p, "again " + std::to_string (c.index));
        }
    }
}

TEST (FactoryPresets, InitReturnsToDefaultsExceptExemptAndClearsTheName)
{
    auto p = makeProcessor();
    setValues (*p, changedValues());
    p->getState().applyFactoryPreset (1);

    // Init returns to the defaults, but bypass and delta keep 1.0 from the changed values, as
    // exempt parameters.
    p->getState().applyInitPreset();

    auto expected = defaultValues();
    expected[ParamIDs::bypass] = 1.0f;
    expected[ParamIDs::delta] = 1.0f;
    expectValues (expected, *p, "init");
    EXPECT_EQ (String (""), p->getState().getPresetName());
    // The name becomes empty but the property stays in the state tree rather than being removed.
    EXPECT_TRUE (p->apvts.state.hasProperty ("presetName"));
}

TEST (FactoryPresets, OneUndoRestoresEverythingThePresetChanged)
{
    for (int index = 0; index < getNumFactoryPresets(); ++index)
    {
        auto p = makeProcessor();
        setValues (*p, changedValues());
        // The changed values are recorded first and the history is cleared, so the preset is the
        // only step to undo.
        p->apvts.copyState();
        p->undoManager.clearUndoHistory();

        p->getState().applyFactoryPreset (index);
        // The editor's undo button: a press opens a transaction, then undo; no timer runs between.
        p->undoManager.beginNewTransaction();
        // One undo restores every changed value. The name stays the preset's and no further step
        // remains.
        EXPECT_TRUE (p->undoManager.undo());

        expectValues (changedValues(), *p, "undo of preset " + std::to_string (index));
        EXPECT_EQ (getFactoryPresetName (index, false), p->getState().getPresetName());
        EXPECT_FALSE (p->undoManager.canUndo());
    }
}

TEST (FactoryPresets, ChangesStillPendingBeforeAPresetAreTheirOwnStep)
{
    auto p = makeProcessor();
    p->undoManager.beginNewTransaction();
    // Without copyState, the gain change is still pending when the init preset is applied.
    setValue (*p, ParamIDs::gain, 6.0f);     // not yet copied by the parameter tree's timer

    p->getState().applyInitPreset();
    ASSERT_EQ (0.0f, valueOf (*p, ParamIDs::gain));

    // Two undos: the first reverts init back to gain 6, the second reverts the pending change to
    // 0. The pending change is recorded as its own step before the preset.
    p->undoManager.undo();
    EXPECT_EQ (6.0f, valueOf (*p, ParamIDs::gain));
    p->undoManager.undo();
    EXPECT_EQ (0.0f, valueOf (*p, ParamIDs::gain));
    EXPECT_FALSE (p->undoManager.canUndo());
}

TEST (FactoryPresets, PresetsLeaveTheOtherSlotAlone)
{
    auto p = makeProcessor();
    // Ceiling -8 is set in A. Switching B, A, B stores both slots before the preset is applied in
    // B.
    setValue (*p, ParamIDs::ceiling, -8.0f);
    p->getState().getABSlots().select (1);
    p->getState().getABSlots().select (0);
    p->getState().getABSlots().select (1);

    p->getState().applyFactoryPreset (2);
    p->getState().getABSlots().select (0);

    // A keeps its -8 ceiling and empty name: a preset applied in B changes only the current slot.
    EXPECT_EQ (-8.0f, valueOf (*p, ParamIDs::ceiling));
    EXPECT_EQ (String (""), p->getState().getPresetName());
}
} // namespace krel
