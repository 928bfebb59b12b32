#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace krel
{
// Per-user interface settings (language, tooltips), read once per process and cached.
std::unique_ptr<juce::PropertiesFile> openSettingsFile();
bool isEnglish();
void setEnglish (bool english);
bool areTipsEnabled();
void setTipsEnabled (bool enabled);

// Tessavar/Krel.settings in the user's application-data folder (~/.config on Linux).
juce::File getSettingsFile();

// Makes the next lookups read the file again, as a new process would.
void forgetCachedSettings();
} // namespace krel
