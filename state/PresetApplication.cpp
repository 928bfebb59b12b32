/*
 * Implements the KrelState preset steps. Init and factory presets each open an undo step, reset
 * every non-exempt parameter to its default, apply their own values and name, then record the
 * changes in that same step.
 */
#include "KrelState.h"

#include "FactoryPresets.h"
#include "StateTree.h"

namespace krel
{
using namespace juce;

void KrelState::resetParametersToDefaults()
{
    for (auto* p : parameterList())
        if (auto* parameter = dynamic_cast<RangedAudioParameter*> (p))
            if (! isExemptFromPresets (parameter->paramID))
                parameter->setValueNotifyingHost (parameter->getDefaultValue());
}

void KrelState::applyInitPreset()
{
    // Changes still waiting for the timer belong to the step before the preset.
    beginUndoStep();

    resetParametersToDefaults();
    apvts.state.setProperty (StateTree::presetName, String(), nullptr);

    flushParameterChangesForUndo();
}

void KrelState::applyFactoryPreset (int index)
{
    // The index is clamped to the list, so -3 picks the first preset and any index past the end
    // picks the last.
    const auto& preset = getFactoryPresets()[(size_t) jlimit (0, getNumFactoryPresets() - 1, index)];

    beginUndoStep();

    resetParametersToDefaults();

    for (const auto& [parameterID, value] : preset.values)
        if (auto* parameter = apvts.getParameter (parameterID))
            parameter->setValueNotifyingHost (jlimit (0.0f, 1.0f, parameter->convertTo0to1 (value)));

    apvts.state.setProperty (StateTree::presetName, preset.name.in (false), nullptr);

    flushParameterChangesForUndo();
}
} // namespace krel
