#pragma once

#include "ABSlots.h"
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

    // What every state the host or a preset file gives goes through before it is installed.
    static juce::ValueTree migrateState (juce::ValueTree tree);
    juce::ValueTree sanitiseState (juce::ValueTree tree) const;

    // The A/B slots; a restored state empties them.
    ABSlots& getABSlots() noexcept                 { return abSlots; }
    const ABSlots& getABSlots() const noexcept     { return abSlots; }

    // Every parameter but bypass and delta to its default, in whatever undo step is open.
    void resetParametersToDefaults();

    // Presets. Init, a factory preset and a loaded file are one undo step each.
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

    ABSlots abSlots { apvts, undoManager };

    // What a host reading the state from another thread gets; follows the tree on the message thread.
    PublishedStateTree publishedTree { apvts };

    // Last, so it goes first: its destructor waits for an install in progress, which uses the rest.
    MessageThreadStateRestore stateRestore { apvts,
                                             [this] (const juce::ValueTree& tree) { installRestoredState (tree); },
                                             [this] (const juce::ValueTree& tree) { installRestoredRest (tree); } };

    JUCE_DECLARE_NON_COPYABLE (KrelState)
};
} // namespace krel
