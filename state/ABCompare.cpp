#include "KrelState.h"

namespace krel
{
using namespace juce;

void KrelState::selectSlot (int slot)
{
    slot = jlimit (0, 1, slot);

    {
        const ScopedLock sl (slotLock);

        if (slot == currentSlot)
            return;

        abSlots[currentSlot] = apvts.copyState();

        // A slot entered for the first time starts as a copy of the live settings.
        if (abSlots[slot].isValid())
            apvts.replaceState (abSlots[slot].createCopy());

        currentSlot = slot;
    }

    undoManager.clearUndoHistory();
}

int KrelState::getCurrentSlot() const
{
    const ScopedLock sl (slotLock);
    return currentSlot;
}

bool KrelState::isSlotStored (int slot) const
{
    const ScopedLock sl (slotLock);
    return abSlots[jlimit (0, 1, slot)].isValid();
}
} // namespace krel
