#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <functional>

// Hands a state restored by the host to the message thread. The parameter tree, the A/B slots and
// the undo history belong to that thread, where the editor reads them, so a restore from any other
// thread waits there (the newest one wins) and the audio thread keeps the parameters it has until
// the message thread installs it. Where no message thread runs, or on it, the state is installed at once.
class MessageThreadStateRestore : private juce::AsyncUpdater
{
public:
    using Installer = std::function<void (const juce::ValueTree&)>;

    explicit MessageThreadStateRestore (Installer installOnMessageThread);
    ~MessageThreadStateRestore() override;

    void restore (const juce::ValueTree& tree);

    // The state still waiting for the message thread, or an invalid tree: what a host reading the
    // state back before then must see.
    juce::ValueTree waitingState() const;

private:
    void handleAsyncUpdate() override;

    Installer install;
    juce::CriticalSection lock;   // never taken on the audio thread
    juce::ValueTree waiting;
};
