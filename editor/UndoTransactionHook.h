#pragma once

#include "plugin/KrelAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace krel
{
// Opens an undo transaction for every press anywhere in the editor, before the press acts, so one
// step of undo is one gesture. Changes the parameter tree has not copied yet (its timer runs up to
// half a second late) are recorded first, so they stay in the step they belong to and do not slip
// into the new one. A listener of its own, so the content's own mouseDown still runs once per press.
class UndoTransactionHook : public juce::MouseListener
{
public:
    explicit UndoTransactionHook (KrelAudioProcessor& p) : processor (p) {}

    void mouseDown (const juce::MouseEvent&) override   { startNewStep(); }

    void startNewStep()
    {
        processor.getState().beginUndoStep();
    }

private:
    KrelAudioProcessor& processor;
};
} // namespace krel
