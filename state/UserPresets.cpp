/*
 * Locates the user preset folder and lists its preset files in a case-insensitive path order. It
 * also turns an arbitrary preset name into one plain file name: forbidden characters are dropped,
 * runs of dots are collapsed, and the name is trimmed and shortened by UTF-8 bytes.
 */
#include "UserPresets.h"

namespace krel
{
using namespace juce;

namespace
{
    // File systems allow 255 bytes per name; the extension and a margin come off that.
    constexpr int maxNameBytes = 200;

    bool isForbiddenInFileName (juce_wchar c) noexcept
    {
        return c < 0x20 || c == 0x7f || String ("/\\<>:\"|?*").containsChar (c);
    }

    String withoutDotRuns (String name)
    {
        // The loop is needed because replace works on non-overlapping matches, so one pass turns
        // "..." into ".." rather than ".".
        while (name.contains (".."))
            name = name.replace ("..", ".");
        return name;
    }

    String truncatedToBytes (String name, int maxBytes)
    {
        // Whole characters are dropped, so a multi-byte character is never split; each pass
        // shortens the text, so the loop ends.
        while ((int) name.getNumBytesAsUTF8() > maxBytes)
            name = name.dropLastCharacters (1);
        return name;
    }
}

File getUserPresetsFolder()
{
    return File::getSpecialLocation (File::userDocumentsDirectory)
        .getChildFile ("Tessavar")
        .getChildFile ("Krel")
        .getChildFile ("Presets");
}

Array<File> findPresetFilesIn (const File& folder)
{
    if (! folder.isDirectory())
        return {};

    auto files = folder.findChildFiles (File::findFiles, false, String ("*") + presetFileExtension);

    struct ByPathIgnoringCase
    {
        static int compareElements (const File& a, const File& b)
        {
            return a.getFullPathName().compareIgnoreCase (b.getFullPathName());
        }
    } order;
    files.sort (order, true);
    return files;
}

Array<File> findUserPresetFiles()
{
    return findPresetFilesIn (getUserPresetsFolder());
}

String proposedPresetFileName (const String& presetName)
{
    String name;
    for (auto p = presetName.getCharPointer(); ! p.isEmpty(); ++p)
        if (! isForbiddenInFileName (*p))
            name += *p;

    name = withoutDotRuns (name);
    name = truncatedToBytes (name.trim().trimCharactersAtStart (". ").trimCharactersAtEnd (". "), maxNameBytes);
    // Truncation can expose a trailing dot or space: "ab .c" cut to three bytes ends in a space,
    // so the end is trimmed again.
    name = name.trimCharactersAtEnd (". ");

    return name.isEmpty() ? String ("Preset") : name;
}
} // namespace krel
