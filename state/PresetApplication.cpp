#include "engine/KrelAudioProcessor.h"

#include "FactoryPresets.h"
#include "StateTree.h"

using namespace juce;

void KrelAudioProcessor::resetParametersToDefaults()
{
    for (auto* p : getParameters())
        if (auto* parameter = dynamic_cast<RangedAudioParameter*> (p))
            if (! isExemptFromPresets (parameter->paramID))
                parameter->setValueNotifyingHost (parameter->getDefaultValue());
}

void KrelAudioProcessor::applyInitPreset()
{
    // Changes still waiting for the timer belong to the step before the preset.
    flushParameterChangesForUndo();
    undoManager.beginNewTransaction();

    resetParametersToDefaults();
    apvts.state.setProperty (StateTree::presetName, String(), nullptr);

    flushParameterChangesForUndo();
}

void KrelAudioProcessor::applyFactoryPreset (int index)
{
    const auto& preset = getFactoryPresets()[(size_t) jlimit (0, getNumFactoryPresets() - 1, index)];

    flushParameterChangesForUndo();
    undoManager.beginNewTransaction();

    resetParametersToDefaults();

    for (const auto& [parameterID, value] : preset.values)
        if (auto* parameter = apvts.getParameter (parameterID))
            parameter->setValueNotifyingHost (jlimit (0.0f, 1.0f, parameter->convertTo0to1 (value)));

    apvts.state.setProperty (StateTree::presetName, preset.name.in (false), nullptr);

    flushParameterChangesForUndo();
}
