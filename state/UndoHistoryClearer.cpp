#include "engine/KrelAudioProcessor.h"

using namespace juce;

void KrelAudioProcessor::UndoHistoryClearer::clearOnMessageThread()
{
    if (MessageManager::getInstanceWithoutCreating() == nullptr || MessageManager::existsAndIsCurrentThread())
        undo.clearUndoHistory();
    else
        triggerAsyncUpdate();
}

void KrelAudioProcessor::UndoHistoryClearer::handleAsyncUpdate()
{
    undo.clearUndoHistory();
}

void KrelAudioProcessor::flushParameterChangesForUndo()
{
    // copyState() copies every changed parameter into the tree through the undo manager; the
    // parameter tree's timer would do it only up to half a second later, into whatever
    // transaction is open by then.
    apvts.copyState();
}
