#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace krel
{
// How the command line and the report name the plug-in's parameters and their choices. The plug-in
// keeps its own IDs and labels (hosts, presets and saved state rely on them); krel-render speaks
// English: the report's keys are the options' names in snake_case with their unit, the choices the
// options' own words.
struct SettingName
{
    const char* parameterID;
    const char* reportKey;           // "ceiling_db"
    juce::StringArray choiceWords;   // by choice index; empty for numbers and switches
};

class SettingNames
{
public:
    static const std::vector<SettingName>& all();

    // nullptr for an ID the plug-in does not have.
    static const SettingName* forParameter (const juce::String& parameterID);

    // The report key of a parameter the plug-in has.
    static juce::String reportKey (const juce::String& parameterID);
};
} // namespace krel
