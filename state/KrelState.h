#pragma once

#include "MessageThreadStateRestore.h"
#include "PublishedStateTree.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace krel
{
// Everything the plug-in saves and restores around the parameter tree: the host's state (with
// migration and repair of what it gives), the A/B slots, the factory, Init and default presets,
// preset files, and the undo steps they make. Holds the tree and the undo manager by reference;
// they must outlive it. Never used on the audio thread.
class KrelState
{
public:
    KrelState (juce::AudioProcessorValueTreeState& parameters, juce::UndoManager& undoManager);

    // The host's state.
    void getStateInformation (juce::MemoryBlock& destData);
    void setStateInformation (const void* data, int sizeInBytes);
    juce::String getPresetName() const;
    static juce::ValueTree migrateState (juce::ValueTree tree);
    juce::ValueTree sanitiseState (juce::ValueTree tree) const;

    // A/B: entering the other slot keeps the live settings in the slot left.
    void selectSlot (int slot);
    int getCurrentSlot() const;
    bool isSlotStored (int slot) const;

    // Presets. Init, a factory preset and a loaded file are one undo step each.
    void resetParametersToDefaults();
    void applyInitPreset();
    void applyFactoryPreset (int index);
    bool loadPresetFile (const juce::File& file);
    bool savePresetFile (const juce::File& file);

    // Records pending parameter changes for undo in the transaction that is open now.
    void flushParameterChangesForUndo();

    // Opens a new undo step after recording the changes that belong to the step before.
    void beginUndoStep();

private:
    // Put a restored state in place, on the message thread whenever one exists: the whole
    // parameter tree, or everything but the parameters' values (which a restore from another
    // thread has set already); then empty A/B slots and no undo history.
    void installRestoredState (const juce::ValueTree& tree);
    void installRestoredRest (const juce::ValueTree& tree);
    void forgetSlotsAndHistory();

    const juce::Array<juce::AudioProcessorParameter*>& parameterList() const;

    juce::AudioProcessorValueTreeState& apvts;
    juce::UndoManager& undoManager;

    // Guarded by slotLock.
    juce::ValueTree abSlots[2];
    int currentSlot = 0;
    juce::CriticalSection slotLock;

    // What a host reading the state from another thread gets; follows the tree on the message thread.
    PublishedStateTree publishedTree { apvts };

    // Last, so it goes first: its destructor waits for an install in progress, which uses the rest.
    MessageThreadStateRestore stateRestore { apvts,
                                             [this] (const juce::ValueTree& tree) { installRestoredState (tree); },
                                             [this] (const juce::ValueTree& tree) { installRestoredRest (tree); } };

    JUCE_DECLARE_NON_COPYABLE (KrelState)
};
} // namespace krel
