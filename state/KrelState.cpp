#include "KrelState.h"

namespace krel
{
using namespace juce;

KrelState::KrelState (AudioProcessorValueTreeState& parameters, UndoManager& undo)
    : apvts (parameters), undoManager (undo)
{
}

const Array<AudioProcessorParameter*>& KrelState::parameterList() const
{
    return apvts.processor.getParameters();
}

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
