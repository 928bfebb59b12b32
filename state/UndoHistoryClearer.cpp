/*
 * Clears the undo history directly or posts the clearing to the message thread.
 */
#include "UndoHistoryClearer.h"

using namespace juce;

void UndoHistoryClearer::clearOnMessageThread()
{
    // Where no message manager exists yet, the history is cleared at once.
    if (MessageManager::getInstanceWithoutCreating() == nullptr || MessageManager::existsAndIsCurrentThread())
        undo.clearUndoHistory();
    else
        triggerAsyncUpdate();
}

void UndoHistoryClearer::handleAsyncUpdate()
{
    undo.clearUndoHistory();
}
