#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace krel
{
// Names and shape of the state tree that hosts, preset files and the A/B slots carry.
namespace StateTree
{
    inline const juce::Identifier rootType { "KREL" };
    inline const juce::Identifier presetName { "presetName" };
    inline const juce::Identifier stateVersion { "stateVersion" };
    inline const juce::Identifier paramType { "PARAM" };
    inline const juce::Identifier paramId { "id" };
    inline const juce::Identifier paramValue { "value" };

    inline constexpr int currentVersion = 1;

    // The tree held by an XML element whose name is rootType in any letter case, rebuilt with the
    // exact root type: the framework would otherwise install the element's spelling as the live
    // tree and write it into every later state and preset. Invalid for any other element.
    juce::ValueTree fromRootElement (const juce::XmlElement& xml);
}
} // namespace krel
