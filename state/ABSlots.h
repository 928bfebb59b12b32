#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace krel
{
// The A/B comparison: two slots of settings, one of them live. Entering the other slot keeps the
// live settings in the slot left and clears the undo history. Holds the tree and the undo manager
// by reference; they must outlive it. The slots are guarded by a lock, so they may be read while
// a restore installs; never used on the audio thread.
class ABSlots
{
public:
    ABSlots (juce::AudioProcessorValueTreeState& parameters, juce::UndoManager& undoManager);

    // 0 is A, 1 is B; other numbers are clamped.
    void select (int slot);
    int getCurrent() const;
    bool isStored (int slot) const;

    // Both slots empty and A current, as after a restored state (the undo history is the caller's).
    void forget();

private:
    juce::AudioProcessorValueTreeState& apvts;
    juce::UndoManager& undoManager;

    // Guarded by lock.
    juce::ValueTree slots[2];
    int currentSlot = 0;
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE (ABSlots)
};
} // namespace krel
