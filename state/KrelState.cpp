#include "KrelState.h"

#include "FactoryPresets.h"
#include "PresetFile.h"
#include "StateBinary.h"
#include "StateTree.h"
#include "UntrustedNumber.h"

#include <cmath>
#include <limits>

namespace krel
{
using namespace juce;

namespace
{
    // A parameter the restored tree does not name keeps its current value, in a child of its own.
    // The framework would add the child without a value and so reset the parameter to its default.
    void addMissingParameterChildren (ValueTree& tree, const Array<AudioProcessorParameter*>& parameters)
    {
        for (auto* p : parameters)
        {
            auto* parameter = dynamic_cast<RangedAudioParameter*> (p);
            if (parameter == nullptr)
                continue;

            bool named = false;
            for (const auto& child : tree)
                named = named || child.getProperty (StateTree::paramId).toString() == parameter->paramID;

            if (! named)
            {
                ValueTree child (StateTree::paramType);
                child.setProperty (StateTree::paramId, parameter->paramID, nullptr);
                child.setProperty (StateTree::paramValue, (double) parameter->convertFrom0to1 (parameter->getValue()), nullptr);
                tree.appendChild (child, nullptr);
            }
        }
    }

    // The first child whose id is the parameter's, as the parameter tree itself would find it.
    ValueTree findParameterChild (const ValueTree& tree, const String& parameterID)
    {
        for (const auto& child : tree)
            if (child.getProperty (StateTree::paramId).toString() == parameterID)
                return child;
        return {};
    }

    // A double from a file may lie beyond what a float holds.
    float toFloat (double value) noexcept
    {
        constexpr double largest = std::numeric_limits<float>::max();
        return (float) jlimit (-largest, largest, value);
    }
}

KrelState::KrelState (AudioProcessorValueTreeState& parameters, UndoManager& undo)
    : apvts (parameters), undoManager (undo)
{
}

const Array<AudioProcessorParameter*>& KrelState::parameterList() const
{
    return apvts.processor.getParameters();
}

//==============================================================================
void KrelState::getStateInformation (MemoryBlock& destData)
{
    ValueTree copy;

    if (MessageThreadStateRestore::isOnMessageThread())
    {
        // A restore still on its way here is the state the host last gave: put it in place first.
        stateRestore.installWaiting();
        copy = apvts.copyState();
    }
    else
    {
        // The live tree belongs to the message thread; the state waiting for it, or the copy it
        // last published, with the parameters' values as they are now.
        copy = stateRestore.waitingState();
        if (! copy.isValid())
            copy = publishedTree.copyWithCurrentValues();
    }

    copy.setProperty (StateTree::stateVersion, StateTree::currentVersion, nullptr);

    if (auto xml = copy.createXml())
        AudioProcessor::copyXmlToBinary (*xml, destData);
}

void KrelState::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = StateBinary::readXml (data, sizeInBytes);
    if (xml == nullptr)
        return;

    auto tree = StateTree::fromRootElement (*xml);
    if (! tree.isValid())
        return;

    stateRestore.restore (sanitiseState (migrateState (tree)));
}

void KrelState::installRestoredState (const ValueTree& restored)
{
    auto tree = restored;
    addMissingParameterChildren (tree, parameterList());
    apvts.replaceState (tree);
    forgetSlotsAndHistory();
}

void KrelState::installRestoredRest (const ValueTree& restored)
{
    // Values the parameters took since the restore go into the tree (and the undo history that
    // is cleared below) first.
    apvts.copyState();

    auto& live = apvts.state;

    for (int i = live.getNumProperties(); --i >= 0;)
        if (! restored.hasProperty (live.getPropertyName (i)))
            live.removeProperty (live.getPropertyName (i), nullptr);

    for (int i = 0; i < restored.getNumProperties(); ++i)
        live.setProperty (restored.getPropertyName (i), restored.getProperty (restored.getPropertyName (i)), nullptr);

    // The parameters' own children stay, as the parameter tree holds them; the rest of the live
    // tree is replaced by the rest of the restored one. A restored child naming a parameter adds
    // nothing: added, it would take the parameter over with the value it was restored with.
    const auto namesParameter = [this] (const ValueTree& child)
    {
        return child.hasType (StateTree::paramType)
               && apvts.getParameter (child.getProperty (StateTree::paramId).toString()) != nullptr;
    };

    for (int i = live.getNumChildren(); --i >= 0;)
        if (! namesParameter (live.getChild (i)))
            live.removeChild (i, nullptr);

    for (const auto& child : restored)
        if (! namesParameter (child))
            live.appendChild (child.createCopy(), nullptr);

    forgetSlotsAndHistory();
}

void KrelState::forgetSlotsAndHistory()
{
    abSlots.forget();
    undoManager.clearUndoHistory();
}

String KrelState::getPresetName() const
{
    return apvts.state.getProperty (StateTree::presetName).toString();
}

ValueTree KrelState::migrateState (ValueTree tree)
{
    // Every version so far reads like version 1; the number found is not examined.
    tree.setProperty (StateTree::stateVersion, StateTree::currentVersion, nullptr);
    return tree;
}

ValueTree KrelState::sanitiseState (ValueTree tree) const
{
    // The parameter tree applies every child whose id names a parameter, whatever its type and
    // however many share the id, so every one of them is repaired.
    for (auto child : tree)
    {
        auto* parameter = apvts.getParameter (child.getProperty (StateTree::paramId).toString());
        if (parameter == nullptr || ! child.hasProperty (StateTree::paramValue))
            continue;

        const auto value = UntrustedNumber::read (child.getProperty (StateTree::paramValue));
        if (std::isfinite (value))
            continue;

        const auto defaultValue = parameter->convertFrom0to1 (jlimit (0.0f, 1.0f, parameter->getDefaultValue()));
        child.setProperty (StateTree::paramValue, (double) defaultValue, nullptr);
    }

    return tree;
}

//==============================================================================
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
    const auto& preset = getFactoryPresets()[(size_t) jlimit (0, getNumFactoryPresets() - 1, index)];

    beginUndoStep();

    resetParametersToDefaults();

    for (const auto& [parameterID, value] : preset.values)
        if (auto* parameter = apvts.getParameter (parameterID))
            parameter->setValueNotifyingHost (jlimit (0.0f, 1.0f, parameter->convertTo0to1 (value)));

    apvts.state.setProperty (StateTree::presetName, preset.name.in (false), nullptr);

    flushParameterChangesForUndo();
}

bool KrelState::loadPresetFile (const File& file)
{
    const auto xml = PresetFile::readXml (file);
    if (xml == nullptr)
        return false;

    auto tree = StateTree::fromRootElement (*xml);
    if (! tree.isValid())
        return false;

    tree = sanitiseState (migrateState (tree));

    beginUndoStep();

    // Only the values are taken, and never onto the live tree: slots, history, exempt parameters
    // and the file's other content stay out of it.
    for (auto* p : parameterList())
    {
        auto* parameter = dynamic_cast<RangedAudioParameter*> (p);
        if (parameter == nullptr || isExemptFromPresets (parameter->paramID))
            continue;

        const auto child = findParameterChild (tree, parameter->paramID);
        const auto normalised = child.isValid()
                                    ? parameter->convertTo0to1 (toFloat ((double) child.getProperty (StateTree::paramValue, 0.0)))
                                    : parameter->getDefaultValue();
        parameter->setValueNotifyingHost (normalised);
    }

    apvts.state.setProperty (StateTree::presetName, file.getFileNameWithoutExtension(), nullptr);
    flushParameterChangesForUndo();
    return true;
}

bool KrelState::savePresetFile (const File& file)
{
    const auto name = file.getFileNameWithoutExtension();

    auto copy = apvts.copyState();
    copy.setProperty (StateTree::stateVersion, StateTree::currentVersion, nullptr);
    copy.setProperty (StateTree::presetName, name, nullptr);

    const auto xml = copy.createXml();
    if (xml == nullptr)
        return false;

    file.getParentDirectory().createDirectory();

    if (! PresetFile::writeText (file, xml->toString()))
        return false;

    apvts.state.setProperty (StateTree::presetName, name, nullptr);
    return true;
}

//==============================================================================
void KrelState::flushParameterChangesForUndo()
{
    // copyState() copies every changed parameter into the tree through the undo manager; the
    // parameter tree's timer would do it only up to half a second later, into whatever
    // transaction is open by then.
    apvts.copyState();
}

void KrelState::beginUndoStep()
{
    flushParameterChangesForUndo();
    undoManager.beginNewTransaction();
}
} // namespace krel
