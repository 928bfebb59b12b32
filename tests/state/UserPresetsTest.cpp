/*
 * Tests for user preset files: where they live, which files are listed, what loading takes from a
 * file, what saving writes and how a preset name becomes a file name. Each test works on a fresh
 * processor from makeProcessor. File work goes into a ScopedTemporaryHome or a TemporaryFolder, so
 * no test touches the real home folder. Loading goes through getState().loadPresetFile and saving
 * through savePresetFile. One test sets up a processor twice in the same way, loads a preset file
 * on one copy and restores the same tree as a host would on the other, so the two paths can be
 * compared.
 */
#include "StateTestSupport.h"
#include "state/UserPresets.h"

#include <csignal>
#include <sys/resource.h>

namespace krel
{
using namespace juce;
using namespace StateTest;

namespace
{
    // A scratch directory that lives as long as the object and is removed with everything in it on
    // destruction.
    class TemporaryFolder
    {
    public:
        // createTempFile only names a unique path in the temp folder, so createDirectory is needed
        // to turn that path into a folder.
        TemporaryFolder() : folder (File::createTempFile ("presets")) { folder.createDirectory(); }
        ~TemporaryFolder() { folder.deleteRecursively(); }

        File write (const String& name, const String& content) const
        {
            auto file = folder.getChildFile (name);
            // Parents are created first, so nested names such as "full/existing.krpreset" can be
            // written in one call.
            file.getParentDirectory().createDirectory();
            file.replaceWithText (content);
            return file;
        }

        const File& path() const { return folder; }

    private:
        File folder;
    };

    // Keeps the listing's order and drops the folders, so a test can check both the filtering and
    // the sort with one comparison.
    StringArray namesOf (const Array<File>& files)
    {
        StringArray names;
        for (const auto& f : files)
            names.add (f.getFileName());
        return names;
    }

    // Makes every file write of this process fail beyond a few bytes, as a full disk does.
    class ScopedFullDisk
    {
    public:
        ScopedFullDisk()
        {
            // The current limits are saved so the destructor can put back exactly what was there.
            getrlimit (RLIMIT_FSIZE, &previous);
            // Going past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the
            // signal ignored, the write fails with an error instead.
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);
            rlimit small = previous;
            // Only the soft limit is lowered. The hard limit stays as it was, so the destructor is
            // allowed to raise it again.
            small.rlim_cur = 16;
            setrlimit (RLIMIT_FSIZE, &small);
        }

        ~ScopedFullDisk()
        {
            // The limit is lifted before the old handler comes back, so no later write can meet
            // both the small limit and a handler that ends the process.
            setrlimit (RLIMIT_FSIZE, &previous);
            std::signal (SIGXFSZ, previousHandler);
        }

    private:
        rlimit previous {};
        void (*previousHandler) (int) = nullptr;
    };

    // Has no gain or softness entry, carries an unknown "other" attribute and sets bypass and
    // delta to 1. Each of these shows which parts a file load takes and which a host restore
    // takes.
    const char* presetWithoutGain = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                    "<KREL presetName=\"Inside\" stateVersion=\"1\" other=\"x\">\r\n"
                                    "  <PARAM id=\"techo\" value=\"-4\"/>\r\n"
                                    "  <PARAM id=\"modo\" value=\"1\"/>\r\n"
                                    "  <PARAM id=\"delta\" value=\"1\"/>\r\n"
                                    "  <PARAM id=\"bypass\" value=\"1\"/>\r\n"
                                    "</KREL>\r\n";
}

TEST (UserPresets, FolderIsUnderTheDocumentsFolder)
{
    ScopedTemporaryHome home;
    // Asking for the folder does not create it, and listing a folder that does not exist gives an
    // empty result.
    EXPECT_EQ (home.path().getChildFile ("Documents/Tessavar/Krel/Presets"), getUserPresetsFolder());
    EXPECT_FALSE (getUserPresetsFolder().exists());
    EXPECT_TRUE (findUserPresetFiles().isEmpty());
}

TEST (UserPresets, ListingFiltersAndSortsIgnoringCase)
{
    ScopedTemporaryHome home;
    const auto folder = getUserPresetsFolder();
    // Only a direct child whose extension matches without regard to case is listed. "d.txt" has
    // the wrong extension, "sub/e.krpreset" is nested and "krpreset" has no extension. The
    // directory "folder.krpreset" below must be skipped as well.
    for (const auto* name : { "b.krpreset", "A.krpreset", "c.KRPRESET", "d.txt", "sub/e.krpreset", "krpreset" })
    {
        folder.getChildFile (name).getParentDirectory().createDirectory();
        folder.getChildFile (name).replaceWithText ("<KREL/>");
    }
    folder.getChildFile ("folder.krpreset").createDirectory();

    // "A" before "b" before "c" holds only if the sort ignores case. A plain byte order would
    // still put "A" first, but "c.KRPRESET" shows that the extension test ignores case too.
    EXPECT_EQ (StringArray ({ "A.krpreset", "b.krpreset", "c.KRPRESET" }), namesOf (findUserPresetFiles()));
    EXPECT_TRUE (findPresetFilesIn (folder.getChildFile ("absent")).isEmpty());
}

TEST (UserPresets, LoadTakesValuesOnlyWhileHostRestoreTakesTheTree)
{
    TemporaryFolder folder;
    const auto file = folder.write ("My Mix.krpreset", presetWithoutGain);

    // Bypass and delta are set to 0 and gain to 5, so each of the file's values and each kept
    // value shows up as a difference.
    auto prepare = [] (KrelAudioProcessor& p)
    {
        makeBusy (p);                       // slot B live, both stored, one step to undo
        setValue (p, ParamIDs::bypass, 0.0f);
        setValue (p, ParamIDs::delta, 0.0f);
        setValue (p, ParamIDs::gain, 5.0f);
        p.apvts.copyState();
    };

    auto loaded = makeProcessor();
    prepare (*loaded);
    // Load takes ceiling and mode from the file. Gain and softness, missing from the file, go back
    // to their defaults (0 and 50). Bypass and delta keep their live values. The name comes from
    // the file name and not from the presetName attribute, and unknown attributes are dropped. The
    // A/B slots stay as they were, and the load can be undone.
    ASSERT_TRUE (loaded->getState().loadPresetFile (file));

    EXPECT_EQ (-4.0f, valueOf (*loaded, ParamIDs::ceiling));
    EXPECT_EQ (1.0f, valueOf (*loaded, ParamIDs::mode));
    EXPECT_EQ (0.0f, valueOf (*loaded, ParamIDs::gain));      // missing: default
    EXPECT_EQ (50.0f, valueOf (*loaded, ParamIDs::softness));
    EXPECT_EQ (0.0f, valueOf (*loaded, ParamIDs::bypass));        // exempt: never from a file
    EXPECT_EQ (0.0f, valueOf (*loaded, ParamIDs::delta));
    EXPECT_EQ (String ("My Mix"), loaded->getState().getPresetName());
    EXPECT_FALSE (loaded->apvts.state.hasProperty ("other"));
    EXPECT_EQ (1, loaded->getState().getABSlots().getCurrent());
    EXPECT_TRUE (loaded->getState().getABSlots().isStored (0) && loaded->getState().getABSlots().isStored (1));
    EXPECT_TRUE (loaded->undoManager.canUndo());

    auto restored = makeProcessor();
    prepare (*restored);
    // A host restore of the same text does the opposite: missing values are kept, bypass and delta
    // are taken, the stored name and the unknown attribute stay, A/B goes back to slot 0 with
    // nothing stored, and the undo history is cleared.
    restore (*restored, wrap (presetWithoutGain));

    EXPECT_EQ (-4.0f, valueOf (*restored, ParamIDs::ceiling));
    EXPECT_EQ (5.0f, valueOf (*restored, ParamIDs::gain));    // missing: kept
    EXPECT_EQ (1.0f, valueOf (*restored, ParamIDs::bypass));
    EXPECT_EQ (1.0f, valueOf (*restored, ParamIDs::delta));
    EXPECT_EQ (String ("Inside"), restored->getState().getPresetName());
    EXPECT_EQ (String ("x"), restored->apvts.state.getProperty ("other").toString());
    EXPECT_EQ (0, restored->getState().getABSlots().getCurrent());
    EXPECT_FALSE (restored->getState().getABSlots().isStored (0) || restored->getState().getABSlots().isStored (1));
    EXPECT_FALSE (restored->undoManager.canUndo());
}

TEST (UserPresets, LoadIsOneUndoStep)
{
    TemporaryFolder folder;
    auto p = makeProcessor();
    setValues (*p, changedValues());
    p->apvts.copyState();
    p->undoManager.clearUndoHistory();
    const auto before = allValues (*p);

    ASSERT_TRUE (p->getState().loadPresetFile (folder.write ("x.krpreset", presetWithoutGain)));
    // Closes the current transaction, so the single undo below reverts exactly the load. Getting
    // every earlier value back with nothing left to undo proves the load was one step.
    p->undoManager.beginNewTransaction();
    EXPECT_TRUE (p->undoManager.undo());

    EXPECT_EQ (before, allValues (*p));
    EXPECT_FALSE (p->undoManager.canUndo());
}

TEST (UserPresets, LoadRepairsAndLimitsValues)
{
    struct Case { const char* value; float expectedSoftness; };
    // A non-finite value falls back to the default, 50. A finite value outside 0..100 is clamped:
    // 250 and 1e300 give 100, and -3 gives 0.
    const Case cases[] { { "nan", 50.0f }, { "-inf", 50.0f }, { "250", 100.0f }, { "-3", 0.0f }, { "1e300", 100.0f } };

    TemporaryFolder folder;
    for (const auto& c : cases)
    {
        auto p = makeProcessor();
        // Starts away from both the default and the limits, so an unchanged 20 would fail every
        // case.
        setValue (*p, ParamIDs::softness, 20.0f);
        ASSERT_TRUE (p->getState().loadPresetFile (folder.write ("v.krpreset", stateXml ({ { ParamIDs::softness, c.value } }))));
        EXPECT_EQ (c.expectedSoftness, valueOf (*p, ParamIDs::softness)) << c.value;
    }

    // A child without a value reads as 0.
    auto p = makeProcessor();
    // The id here must be the one ParamIDs::softness names for the expectation below to hold. The
    // child has no value attribute.
    ASSERT_TRUE (p->getState().loadPresetFile (folder.write ("w.krpreset", "<KREL><PARAM id=\"suavidad\"/></KREL>")));
    EXPECT_EQ (0.0f, valueOf (*p, ParamIDs::softness));
}

TEST (UserPresets, RejectedFilesChangeNothing)
{
    TemporaryFolder folder;
    // Defines an entity in a separate file. The DOCTYPE case below fails only if the loader does
    // not read this file through the external reference.
    const auto neighbour = folder.write ("neighbour.txt", "<!ENTITY e \"-12\">");

    // 50000 opening tags with no closing tags, to test very deep nesting.
    const auto nested = String::repeatedString ("<KREL>", 50000);

    // Every case must make loadPresetFile return false. They cover a missing file, a directory,
    // text that is not XML, the wrong root tag, an external DTD naming a file, an external DTD
    // naming a device, deep nesting, a file over 1 MiB and a device that never ends.
    const std::vector<std::pair<const char*, File>> cases {
        { "missing", folder.path().getChildFile ("gone.krpreset") },
        { "folder", folder.path() },
        { "not XML", folder.write ("a.krpreset", "hello") },
        { "another root", folder.write ("b.krpreset", stateXml ({ { "techo", "-6" } }, {}, "OTHER")) },
        { "DOCTYPE naming a neighbour file",
          folder.write ("c.krpreset", "<?xml version=\"1.0\"?>\n<!DOCTYPE KREL SYSTEM \"" + neighbour.getFullPathName()
                                          + "\">\n<KREL><PARAM id=\"techo\" value=\"&e;\"/></KREL>") },
        { "DOCTYPE naming /dev/zero",
          folder.write ("d.krpreset", "<?xml version=\"1.0\"?>\n<!DOCTYPE KREL SYSTEM \"/dev/zero\">\n"
                                      "<KREL><PARAM id=\"techo\" value=\"&e;\"/></KREL>") },
        { "nested 50000 deep", folder.write ("e.krpreset", nested) },
        { "over one megabyte", folder.write ("f.krpreset", stateXml ({ { "techo", "-6" } },
                                                                     "pad=\"" + String::repeatedString ("x", 1024 * 1024) + "\"")) },
        { "endless device", File ("/dev/zero") },
    };

    for (const auto& [name, file] : cases)
    {
        auto p = makeProcessor();
        makeBusy (*p);
        // The processor is made busy first, so any partial change made by a rejected load would
        // show up in the comparison below.
        const Snapshot before (*p);

        EXPECT_FALSE (p->getState().loadPresetFile (file)) << name;

        // The processor's state after the failed load must match the snapshot taken before it.
        EXPECT_TRUE (Snapshot (*p) == before) << name;
    }
}

TEST (UserPresets, SavedFileHoldsTheWholeTreeAndLoadsOnAnotherInstance)
{
    TemporaryFolder folder;
    // Neither "new" nor "sub" exists yet, so save has to create the folders.
    const auto file = folder.path().getChildFile ("new/sub/Mix One.krpreset");

    auto source = makeProcessor();
    setValues (*source, changedValues());
    // The old name must be replaced by the file name, without its extension, once the save
    // succeeds.
    source->apvts.state.setProperty ("presetName", "Old", nullptr);
    ASSERT_TRUE (source->getState().savePresetFile (file));
    EXPECT_EQ (String ("Mix One"), source->getState().getPresetName());

    const auto text = file.loadFileAsString();
    // The header line ends in CRLF, the same form as presetWithoutGain.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    const auto xml = parseXML (file);
    ASSERT_NE (nullptr, xml);
    EXPECT_EQ (String ("KREL"), xml->getTagName());
    EXPECT_EQ (String ("Mix One"), xml->getStringAttribute ("presetName"));
    EXPECT_EQ (String ("1"), xml->getStringAttribute ("stateVersion"));
    // One PARAM child per parameter, and each id in ParamIDs::all must be present.
    EXPECT_EQ (ParamIDs::count, xml->getNumChildElements());
    for (auto* id : ParamIDs::all)
        EXPECT_NE (nullptr, xml->getChildByAttribute ("id", id)) << id;
    // stateVersion is written into the file only and is not added to the live tree.
    EXPECT_FALSE (source->apvts.state.hasProperty ("stateVersion"));

    auto target = makeProcessor();
    ASSERT_TRUE (target->getState().loadPresetFile (file));
    auto expected = changedValues();
    // A file load never takes bypass or delta, so the target keeps its defaults of 0 for them.
    expected[ParamIDs::bypass] = 0.0f;
    expected[ParamIDs::delta] = 0.0f;
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (value, valueOf (*target, id.c_str()), 1.0e-4f) << id;
    EXPECT_EQ (String ("Mix One"), target->getState().getPresetName());
}

TEST (UserPresets, FailedSaveKeepsTheNameAndAnyExistingFile)
{
    TemporaryFolder folder;
    auto p = makeProcessor();
    p->apvts.state.setProperty ("presetName", "Kept", nullptr);

    // The target's folder is a regular file, so nothing can be written there.
    const auto blocker = folder.write ("blocker", "not a folder");
    // Fails because the parent path is a regular file. The name set above must survive the
    // failure.
    EXPECT_FALSE (p->getState().savePresetFile (blocker.getChildFile ("x.krpreset")));
    EXPECT_EQ (String ("Kept"), p->getState().getPresetName());

    // An existing preset and a write that fails part-way: the file is replaced whole or not at all.
    const auto existing = folder.write ("full/existing.krpreset", presetWithoutGain);
    setValue (*p, ParamIDs::ceiling, -20.0f);
    // Starts as true, so a save that never runs cannot pass the check below.
    bool saved = true;
    {
        // Scoped so the size limit is lifted again before the file is read back below.
        ScopedFullDisk fullDisk;
        saved = p->getState().savePresetFile (existing);
    }
    EXPECT_FALSE (saved);
    // The old content must be intact byte for byte.
    EXPECT_EQ (String (presetWithoutGain), existing.loadFileAsString());
    EXPECT_EQ (String ("Kept"), p->getState().getPresetName());
    // Only the original file remains in the folder, so no partly written or temporary file was
    // left behind.
    EXPECT_EQ (1, existing.getParentDirectory().getNumberOfChildFiles (File::findFiles));  // no temporary file left
}

TEST (UserPresets, ProposedFileNameIsOnePlainName)
{
    struct Case { const char* presetName; const char* expected; };
    // Path separators, control characters and ?*<>|" are dropped, runs of dots shrink to one and a
    // trailing dot goes. A name left empty, or left with only dots and spaces, becomes "Preset".
    // UTF-8 letters are kept.
    const Case cases[] {
        { "", "Preset" },
        { "Antes del limitador", "Antes del limitador" },
        { "Despu\xc3\xa9s del limitador", "Despu\xc3\xa9s del limitador" },
        { "../../.config/autostart/x", "configautostartx" },
        { "..\\..\\Windows\\evil", "Windowsevil" },
        { "/etc/passwd", "etcpasswd" },
        { "..", "Preset" },
        { " . / . ", "Preset" },
        { "a..b", "a.b" },
        { "name.", "name" },
        { "C:\\Users\\x", "CUsersx" },
        { "tab\there\nnew", "tabherenew" },
        { "what?*<>|\"", "what" },
    };

    // Used only to compare paths, never created. Each proposed name must resolve to a direct child
    // of this folder.
    const File folder ("/tmp/presets");
    for (const auto& c : cases)
    {
        const auto name = proposedPresetFileName (String (CharPointer_UTF8 (c.presetName)));
        EXPECT_EQ (String (CharPointer_UTF8 (c.expected)), name) << c.presetName;

        EXPECT_FALSE (name.containsAnyOf ("/\\")) << c.presetName;
        EXPECT_FALSE (name.contains ("..")) << c.presetName;
        EXPECT_FALSE (name.startsWithChar ('.')) << c.presetName;
        EXPECT_EQ (folder, folder.getChildFile (name + presetFileExtension).getParentDirectory()) << c.presetName;
    }

    // 1000 copies of a two-byte character is 2000 bytes. The name must be cut so that it plus the
    // extension fits in 255 bytes, while still starting with that character.
    const auto longName = proposedPresetFileName (String::repeatedString (String (CharPointer_UTF8 ("\xc3\xa9")), 1000));
    EXPECT_LE ((longName + presetFileExtension).getNumBytesAsUTF8(), 255u);
    EXPECT_TRUE (longName.startsWith (String (CharPointer_UTF8 ("\xc3\xa9"))));
}
} // namespace krel
