/*
 * Keeps two slots of settings, one of them live. select() stores the live tree in the slot being
 * left and installs a copy of the slot entered, if that slot holds one. It then clears the undo
 * history, outside the lock. forget() empties both slots.
 */
#include "ABSlots.h"

namespace krel
{
using namespace juce;

ABSlots::ABSlots (AudioProcessorValueTreeState& parameters, UndoManager& undo)
    : apvts (parameters), undoManager (undo)
{
}

void ABSlots::select (int slot)
{
    slot = jlimit (0, 1, slot);

    {
        const ScopedLock sl (lock);

        if (slot == currentSlot)
            return;

        // The slot being left always ends up holding the live state, so coming back to it restores
        // exactly what was there.
        slots[currentSlot] = apvts.copyState();

        // A slot entered for the first time starts as a copy of the live settings.
        if (slots[slot].isValid())
            apvts.replaceState (slots[slot].createCopy());

        currentSlot = slot;
    }

    undoManager.clearUndoHistory();
}

int ABSlots::getCurrent() const
{
    const ScopedLock sl (lock);
    return currentSlot;
}

bool ABSlots::isStored (int slot) const
{
    const ScopedLock sl (lock);
    return slots[jlimit (0, 1, slot)].isValid();
}

void ABSlots::forget()
{
    const ScopedLock sl (lock);
    slots[0] = ValueTree();
    slots[1] = ValueTree();
    currentSlot = 0;
}
} // namespace krel
