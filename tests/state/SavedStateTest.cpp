/*
 * Checks the processor's saved-state path end to end. Each test builds a processor with the
 * support helpers, writes a state block or builds one by hand, feeds it back through restore, and
 * then checks parameter values, the preset name, the A/B slots, the undo history and the bytes
 * written again. Damaged or refused input must leave a busy instance exactly as its Snapshot
 * recorded it. Accepted input is repaired, limited and stamped as version one. Two tests restore
 * from a second thread and then pump the message loop, because slots and history settle there
 * later than parameters do.
 */
#include "StateTestSupport.h"
#include "support/MessageLoop.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace krel
{
using namespace juce;
using namespace StateTest;

namespace
{
    // Parses the text inside a framed state; a null result means the text did not parse.
    std::unique_ptr<XmlElement> xmlOf (const MemoryBlock& state)
    {
        return parseXML (textOf (state));
    }

    bool isStampedVersionOne (const ValueTree& tree)
    {
        // The stamp must be stored as an integer, so a string "1" copied from the restored text
        // does not pass.
        const auto version = tree.getProperty ("stateVersion");
        return version.isInt() && (int) version == 1;
    }

    void expectValuesNear (const std::map<std::string, float>& expected, const std::map<std::string, float>& actual)
    {
        // Only the ids in expected are checked, and at() throws if actual lacks one. The tolerance
        // allows for a value passing through the parameter's 0 to 1 conversion in setValue.
        for (const auto& [id, value] : expected)
            EXPECT_NEAR (value, actual.at (id), 1.0e-4f) << id;
    }

    int countChildrenWithId (const XmlElement& root, const String& id)
    {
        int n = 0;
        // Counts matches among the direct children only, whatever their tag, so a duplicated id
        // and a missing one both show up as a count other than one.
        for (auto* child : root.getChildIterator())
            n += child->getStringAttribute ("id") == id ? 1 : 0;
        return n;
    }
}

TEST (SavedState, DefaultInstanceWritesTheWrappedStateTree)
{
    auto p = makeProcessor();
    const auto state = stateOf (*p);
    const auto* bytes = static_cast<const uint8*> (state.getData());

    // A framed block is 8 header bytes, then the text, then one zero byte, so a block of 9 bytes
    // or fewer holds no text; a 100-byte text gives a 109-byte block.
    ASSERT_GT (state.getSize(), 9u);
    // The first four bytes are the magic number 0x21324356 that wrap also writes, stored
    // little-endian, so its lowest byte comes first.
    EXPECT_EQ (0x56, bytes[0]);
    EXPECT_EQ (0x43, bytes[1]);
    EXPECT_EQ (0x32, bytes[2]);
    EXPECT_EQ (0x21, bytes[3]);
    // Bytes 4 to 7 hold the text length, little-endian: the block size less the 8 header bytes and
    // the trailing zero.
    EXPECT_EQ ((uint32) state.getSize() - 9, ByteOrder::littleEndianInt (bytes + 4));
    EXPECT_EQ (0, bytes[state.getSize() - 1]);

    const auto text = textOf (state);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text;
    // The whole document is written on one line, with no newlines between elements.
    EXPECT_FALSE (text.containsChar ('\n'));

    const auto xml = xmlOf (state);
    ASSERT_NE (nullptr, xml);
    EXPECT_EQ (String ("KREL"), xml->getTagName());
    // The version is read back as attribute text, so it is compared with the string "1".
    EXPECT_EQ (String ("1"), xml->getStringAttribute ("stateVersion"));
    // A default instance has no preset name, and the attribute is left out rather than written
    // empty.
    EXPECT_FALSE (xml->hasAttribute ("presetName"));
    // The root holds exactly one PARAM child per parameter and nothing else: the child count
    // equals ParamIDs::count, and each id occurs once.
    EXPECT_EQ (ParamIDs::count, xml->getNumChildElements());
    for (auto* id : ParamIDs::all)
        EXPECT_EQ (1, countChildrenWithId (*xml, id)) << id;
    for (auto* child : xml->getChildIterator())
        EXPECT_EQ (String ("PARAM"), child->getTagName());

    // The stamp goes onto the written copy only.
    EXPECT_FALSE (p->apvts.state.hasProperty ("stateVersion"));
}

TEST (SavedState, RoundTripCarriesEveryParameterAndThePresetName)
{
    auto source = makeProcessor();
    // Every parameter in changedValues differs from its default, so a value that failed to carry
    // over cannot match by chance.
    setValues (*source, changedValues());
    source->apvts.state.setProperty ("presetName", "Antes del limitador", nullptr);

    auto target = makeProcessor();
    restore (*target, stateOf (*source));

    expectValuesNear (changedValues(), allValues (*target));
    EXPECT_EQ (String ("Antes del limitador"), target->getState().getPresetName());
    // The restored tree carries the stamp as a property, unlike the source's own tree in the
    // previous test.
    EXPECT_TRUE (isStampedVersionOne (target->apvts.state));

    // And back to the defaults from a default instance's state.
    restore (*target, stateOf (*makeProcessor()));
    // A restore from a default state must reset every value exactly and clear the name the earlier
    // restore set. It must also leave slot A selected with neither slot stored.
    EXPECT_EQ (defaultValues(), allValues (*target));
    EXPECT_EQ (String (""), target->getState().getPresetName());
    EXPECT_EQ (0, target->getState().getABSlots().getCurrent());
    EXPECT_FALSE (target->getState().getABSlots().isStored (0));
    EXPECT_FALSE (target->getState().getABSlots().isStored (1));
}

TEST (SavedState, DamagedDataChangesNothing)
{
    const auto valid = stateOf (*makeProcessor());
    const auto validText = textOf (valid);

    // Each case edits its own copy of the valid block, so the cases do not affect one another.
    auto withBytes = [&] (std::function<void (uint8*)> edit)
    {
        MemoryBlock copy (valid);
        edit (static_cast<uint8*> (copy.getData()));
        return copy;
    };

    const auto nested = String::repeatedString ("<KREL>", 50000);

    // Padding of 1024 * 1024 characters pushes the text past one megabyte while the XML stays well
    // formed.
    String oversized = validText.replace ("<KREL", "<KREL padding=\"" + String::repeatedString ("x", 1024 * 1024) + "\"");

    // The cases cover the framing (too short, empty, wrong magic, a stored length of -1 or 0) and
    // the text (cut off, not XML, a wrong root, a DOCTYPE, too deep, oversized). The "nested too
    // deep" case adds the eight levels a to h under KREL, nine levels in all, and "nested 50000
    // deep" never closes its elements.
    const std::vector<std::pair<const char*, MemoryBlock>> cases {
        { "eight bytes", MemoryBlock (valid.getData(), 8) },
        { "empty", MemoryBlock() },
        { "magic byte-swapped", withBytes ([] (uint8* b) { std::swap (b[0], b[3]); std::swap (b[1], b[2]); }) },
        { "stored length negative", withBytes ([] (uint8* b) { b[4] = b[5] = b[6] = b[7] = 0xff; }) },
        { "stored length zero", withBytes ([] (uint8* b) { b[4] = b[5] = b[6] = b[7] = 0; }) },
        { "truncated XML", wrap (validText.substring (0, validText.length() / 2)) },
        { "not XML", wrap ("just some words") },
        { "another root", wrap (stateXml ({ { "techo", "-6" } }, {}, "OTHER")) },
        { "DOCTYPE line", wrap ("<?xml version=\"1.0\"?><!DOCTYPE KREL [<!ENTITY e \"-6\">]>"
                                "<KREL><PARAM id=\"techo\" value=\"&e;\"/></KREL>") },
        { "nested too deep", wrap (stateXml ({}, {}, "KREL").replace ("</KREL>", "<a><b><c><d><e><f><g><h/></g></f></e></d></c></b></a></KREL>")) },
        { "nested 50000 deep", wrap (nested) },
        { "over one megabyte", wrap (oversized) },
    };

    for (const auto& [name, data] : cases)
    {
        auto p = makeProcessor();
        // makeBusy fills every place a restore could change, so a refused restore that touched
        // anything shows up as a Snapshot difference.
        makeBusy (*p);
        const Snapshot before (*p);

        restore (*p, data);

        EXPECT_TRUE (Snapshot (*p) == before) << name;
    }
}

TEST (SavedState, ValuesAreRepairedOrLimitedOnRestore)
{
    struct Case { const char* text; float expectedSoftness; };
    // Softness is set to 20 before each restore, so a result of 50 shows that the default was put
    // in, not that the old value was kept. The cases give a range of 0 to 100 and show that text
    // reads as its leading number ("75abc" is 75, "abc" is 0). A finite value beyond a float is
    // still limited to 100, and an overlong exponent gives the default.
    const Case cases[] {
        { "nan", 50.0f },       // non-finite: the default
        { "inf", 50.0f },
        { "-inf", 50.0f },
        { "-50", 0.0f },        // limited to the range
        { "1e3", 100.0f },
        { "abc", 0.0f },        // not a number reads as 0
        { "75abc", 75.0f },
        { "1e39", 100.0f },     // beyond a float: still limited, never infinite
        { "1e99999999999", 50.0f },     // an exponent too long to read safely: the default
        { "5E-99999999999", 50.0f },
        { "0e00000000000001", 0.0f },   // leading zeros do not count
    };

    for (const auto& c : cases)
    {
        auto p = makeProcessor();
        setValue (*p, ParamIDs::softness, 20.0f);
        restore (*p, wrap (stateXml ({ { ParamIDs::softness, c.text } })));
        // An exact comparison holds because each limited value lands on a range end or on the
        // default.
        EXPECT_EQ (c.expectedSoftness, valueOf (*p, ParamIDs::softness)) << c.text;
    }

    auto p = makeProcessor();
    // The ceiling is limited at -24, so -50 reads back as -24.
    restore (*p, wrap (stateXml ({ { ParamIDs::ceiling, "-50" } })));
    EXPECT_EQ (-24.0f, valueOf (*p, ParamIDs::ceiling));
}

TEST (SavedState, EveryChildNamingAParameterIsRepaired)
{
    // The parameter tree applies each child with the id in turn, whatever its type, so the
    // last one decides; a NaN there must not reach the parameter.
    const String cases[] {
        "<PARAM id=\"techo\" value=\"-3\"/><PARAM id=\"techo\" value=\"nan\"/>",
        "<PARAM id=\"techo\" value=\"-3\"/><OTHER id=\"techo\" value=\"-inf\"/>",
    };

    for (const auto& children : cases)
    {
        auto p = makeProcessor();
        // The ceiling starts at -12 and the earlier child gives -3. The expected 0 is the ceiling
        // default, so it shows that the last child's NaN or -inf was replaced with the default
        // rather than skipped.
        setValue (*p, ParamIDs::ceiling, -12.0f);
        restore (*p, wrap ("<KREL>" + children + "</KREL>"));

        EXPECT_TRUE (std::isfinite (valueOf (*p, ParamIDs::ceiling))) << children;
        EXPECT_EQ (0.0f, valueOf (*p, ParamIDs::ceiling)) << children;
    }
}

TEST (SavedState, RootNameIsAcceptedInAnyCaseAndWrittenAsKREL)
{
    // Root names that differ only in case are all accepted; the tree, the written state and a
    // saved preset file then use KREL.
    for (const String root : { "krel", "Krel", "kReL" })
    {
        auto p = makeProcessor();
        restore (*p, wrap (stateXml ({ { ParamIDs::ceiling, "-6" } }, "presetName=\"Lower\"", root)));

        EXPECT_EQ (-6.0f, valueOf (*p, ParamIDs::ceiling)) << root;
        EXPECT_EQ (String ("Lower"), p->getState().getPresetName()) << root;
        EXPECT_EQ (String ("KREL"), p->apvts.state.getType().toString()) << root;
        EXPECT_EQ (String ("KREL"), xmlOf (stateOf (*p))->getTagName()) << root;

        const auto preset = File::createTempFile (".krpreset");
        ASSERT_TRUE (p->getState().savePresetFile (preset));
        EXPECT_EQ (String ("KREL"), parseXML (preset)->getTagName()) << root;
        preset.deleteFile();
    }
}

TEST (SavedState, AnyVersionIsReadAsVersionOne)
{
    // A version of 7, no version at all and a version that is not a number are all read alike, and
    // afterwards the tree holds the integer 1.
    for (const String attributes : { "stateVersion=\"7\"", "", "stateVersion=\"banana\"" })
    {
        auto p = makeProcessor();
        restore (*p, wrap (stateXml ({ { ParamIDs::gain, "4" } }, attributes)));

        EXPECT_EQ (4.0f, valueOf (*p, ParamIDs::gain)) << attributes;
        EXPECT_TRUE (isStampedVersionOne (p->apvts.state)) << attributes;
    }
}

TEST (SavedState, MissingParameterKeepsItsValueAndGetsAChild)
{
    auto p = makeProcessor();
    // The restored text does not name mode, so mode keeps 2. The state written afterwards still
    // has one mode child, and the preset name is empty because the restored root had none.
    setValue (*p, ParamIDs::mode, 2.0f);
    restore (*p, wrap (stateXml ({ { ParamIDs::ceiling, "-1" } })));

    EXPECT_EQ (2.0f, valueOf (*p, ParamIDs::mode));
    EXPECT_EQ (-1.0f, valueOf (*p, ParamIDs::ceiling));
    EXPECT_EQ (1, countChildrenWithId (*xmlOf (stateOf (*p)), ParamIDs::mode));
    EXPECT_EQ (String (""), p->getState().getPresetName());
}

TEST (SavedState, UnknownAttributesAndChildrenAreWrittenAgain)
{
    auto p = makeProcessor();
    // The retired PARAM, the futureSetting attribute and the EXTRA element with its INNER child
    // are not parameters, yet all of them are written back unchanged.
    restore (*p, wrap ("<KREL futureSetting=\"on\"><PARAM id=\"techo\" value=\"-2\"/>"
                       "<PARAM id=\"retired\" value=\"5\"/><EXTRA note=\"kept\"><INNER/></EXTRA></KREL>"));

    const auto xml = xmlOf (stateOf (*p));
    ASSERT_NE (nullptr, xml);
    EXPECT_EQ (String ("on"), xml->getStringAttribute ("futureSetting"));
    EXPECT_EQ (1, countChildrenWithId (*xml, "retired"));
    ASSERT_NE (nullptr, xml->getChildByName ("EXTRA"));
    EXPECT_EQ (String ("kept"), xml->getChildByName ("EXTRA")->getStringAttribute ("note"));
    EXPECT_NE (nullptr, xml->getChildByName ("EXTRA")->getChildByName ("INNER"));
    EXPECT_EQ (-2.0f, valueOf (*p, ParamIDs::ceiling));
}

TEST (SavedState, RestoreEmptiesBothSlotsSelectsAAndClearsHistory)
{
    auto p = makeProcessor();
    makeBusy (*p);
    // After makeBusy, B is live and both slots are stored; undoing the gain step leaves one step
    // to redo. The asserts confirm this starting point before the restore.
    p->undoManager.undo();
    ASSERT_EQ (1, p->getState().getABSlots().getCurrent());
    ASSERT_TRUE (p->getState().getABSlots().isStored (0) && p->getState().getABSlots().isStored (1));
    ASSERT_TRUE (p->undoManager.canRedo());

    // A restore that is accepted resets the slots to A with nothing stored and clears both undo
    // and redo.
    restore (*p, wrap (stateXml ({ { ParamIDs::ceiling, "-9" } })));

    EXPECT_EQ (0, p->getState().getABSlots().getCurrent());
    EXPECT_FALSE (p->getState().getABSlots().isStored (0));
    EXPECT_FALSE (p->getState().getABSlots().isStored (1));
    EXPECT_FALSE (p->undoManager.canUndo());
    EXPECT_FALSE (p->undoManager.canRedo());
    EXPECT_EQ (-9.0f, valueOf (*p, ParamIDs::ceiling));
}

TEST (SavedState, RestoreFromAnotherThreadWhileTheEditorReadsTheSlots)
{
    auto p = makeProcessor();
    makeBusy (*p);
    const auto state = wrap (stateXml ({ { ParamIDs::ceiling, "-9" } }));
    std::atomic<bool> done { false };

    // The host thread restores the same state 100 times while this thread reads the slots as the
    // editor's timer would.
    std::thread host ([&]
    {
        for (int i = 0; i < 100; ++i)
            restore (*p, state);
        done = true;
    });

    // What the editor's timer reads while the host restores.
    const auto& slots = p->getState().getABSlots();
    int slotReads = 0;
    while (! done)
    {
        slotReads += slots.getCurrent() + (slots.isStored (0) ? 1 : 0) + (slots.isStored (1) ? 1 : 0);
        std::this_thread::yield();
    }
    host.join();
    // The summed reads go into the test's recorded properties, which gives each read in the loop a
    // use.
    RecordProperty ("slotReads", slotReads);

    // Slot and history changes from a restore on another thread are applied on the message thread,
    // so messages are pumped until the undo history is empty before the final state is checked.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! p->undoManager.canUndo(); }));
    EXPECT_EQ (0, p->getState().getABSlots().getCurrent());
    EXPECT_FALSE (p->getState().getABSlots().isStored (0));
    EXPECT_FALSE (p->getState().getABSlots().isStored (1));
    EXPECT_EQ (-9.0f, valueOf (*p, ParamIDs::ceiling));
}

TEST (SavedState, RestoreFromAnotherThreadSetsParametersAtOnceAndTheRestOnTheMessageThread)
{
    auto p = makeProcessor();
    makeBusy (*p);
    // makeBusy left gain at -3, and the state restored below does not name gain, so gain must keep
    // this value.
    const auto gainBefore = valueOf (*p, ParamIDs::gain);
    juce::MemoryBlock readBack;

    std::thread host ([&]
    {
        restore (*p, wrap (stateXml ({ { ParamIDs::ceiling, "-9" }, { ParamIDs::softness, "20" } }, "presetName=\"Hosted\"")));
        // This read happens on the host thread right after the restore, before any message is
        // pumped.
        readBack = stateOf (*p);
        setValue (*p, ParamIDs::softness, 70.0f);   // the host's next change, after the restore
    });
    host.join();

    // The parameters moved with the restore; slots and history wait for the message thread.
    EXPECT_EQ (-9.0f, valueOf (*p, ParamIDs::ceiling));
    // Slot B is still current here: no messages have been pumped, so the slot reset has not run
    // yet.
    EXPECT_EQ (1, p->getState().getABSlots().getCurrent());

    // Read back at once, the state is the one the host gave.
    auto other = makeProcessor();
    restore (*other, readBack);
    EXPECT_EQ (-9.0f, valueOf (*other, ParamIDs::ceiling));
    EXPECT_EQ (20.0f, valueOf (*other, ParamIDs::softness));
    EXPECT_EQ (gainBefore, valueOf (*other, ParamIDs::gain)) << "a parameter the state does not name keeps its value";
    EXPECT_EQ (juce::String ("Hosted"), other->getState().getPresetName());

    // The pump waits for the slot reset. The softness of 70 set after the restore must survive the
    // deferred install, and the host's preset name must be in place.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return p->getState().getABSlots().getCurrent() == 0; }));
    EXPECT_EQ (juce::String ("Hosted"), p->getState().getPresetName());
    EXPECT_EQ (70.0f, valueOf (*p, ParamIDs::softness)) << "the installed state undid a later change";
    EXPECT_EQ (-9.0f, valueOf (*p, ParamIDs::ceiling));
    EXPECT_FALSE (p->getState().getABSlots().isStored (0));
    EXPECT_FALSE (p->undoManager.canUndo());
}

TEST (SavedState, ProgramInterfaceHasOneEmptyProgram)
{
    auto p = makeProcessor();
    setValue (*p, ParamIDs::ceiling, -4.0f);
    const Snapshot before (*p);

    EXPECT_EQ (1, p->getNumPrograms());
    // The processor offers exactly one program, so asking for program 3 leaves the current program
    // at 0 and changes nothing in the Snapshot.
    p->setCurrentProgram (3);
    EXPECT_EQ (0, p->getCurrentProgram());
    EXPECT_TRUE (Snapshot (*p) == before);
}
} // namespace krel
