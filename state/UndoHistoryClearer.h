#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

// Clears the undo history on the message thread, where the editor reads it. Hosts may restore the
// state from any thread: from elsewhere the clearing is posted there.
class UndoHistoryClearer : private juce::AsyncUpdater
{
public:
    explicit UndoHistoryClearer (juce::UndoManager& um) : undo (um) {}
    ~UndoHistoryClearer() override { cancelPendingUpdate(); }

    void clearOnMessageThread();

private:
    void handleAsyncUpdate() override;

    juce::UndoManager& undo;
};
