#pragma once

#include <juce_core/juce_core.h>

namespace krel
{
// Where user preset files live, which of them the presets menu lists, and the file name the
// save dialog proposes.
inline constexpr const char* presetFileExtension = ".krpreset";

// Documents/Tessavar/Krel/Presets (not created here).
juce::File getUserPresetsFolder();

// The *.krpreset files directly inside the presets folder, sorted by path ignoring case.
juce::Array<juce::File> findUserPresetFiles();

// The same for any folder; an absent folder gives nothing.
juce::Array<juce::File> findPresetFilesIn (const juce::File& folder);

// The file name, without extension, proposed for saving the preset named presetName. The name
// comes from the saved state, which may come from another machine or a damaged project, so it is
// reduced to one plain file name: no folder separators, no "..", none of the characters Windows
// forbids, no control characters, no leading or trailing dots or spaces, short enough for a file
// system with the extension added; "Preset" when nothing is left.
juce::String proposedPresetFileName (const juce::String& presetName);
} // namespace krel
