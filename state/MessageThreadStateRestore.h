#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace krel
{
// Installs a state restored by the host so that it holds when the call returns, on any thread.
// On the message thread, or where none runs, the whole state is installed at once. From any other
// thread the parameters take the restored values at once, as automation from the host would, so
// the host's next reading and the next audio block have them; the rest (the tree's other
// properties and children, the A/B slots, the undo history: what the editor reads) follows on the
// message thread, which is never waited for. That later step leaves the parameters as they are by
// then, so whatever the host sets after the restore wins. The newest restore wins. A host may
// delete the plug-in on its own thread while the message thread installs: the destructor waits for
// that install to end, and an install posted but not yet begun finds no one to install into.
class MessageThreadStateRestore
{
public:
    // installWhole: the parameters and the rest together. installRest: everything but the
    // parameters' values. Both run on the message thread (or where none runs).
    using Installer = std::function<void (const juce::ValueTree&)>;

    MessageThreadStateRestore (juce::AudioProcessorValueTreeState& parameters, Installer installWhole, Installer installRest);
    ~MessageThreadStateRestore();

    void restore (const juce::ValueTree& tree);

    // The state still waiting for the message thread, with the parameters' current values, or an
    // invalid tree: what a host reading the state back before then must see. Any thread.
    juce::ValueTree waitingState() const;

    // On the message thread: installs a waiting state now rather than when its message arrives.
    void installWaiting();

    static bool isOnMessageThread();

private:
    // Shared with the posted installs, so they can tell whether this object still exists.
    struct Link
    {
        juce::CriticalSection lock;
        MessageThreadStateRestore* owner = nullptr;
    };

    // The parameter each child names gets the child's value (the last child naming it wins, as when
    // the parameter tree installs a state).
    void setParameterValuesFrom (const juce::ValueTree& tree);

    juce::AudioProcessorValueTreeState& apvts;
    Installer installWhole, installRest;
    juce::CriticalSection lock;   // guards `waiting`; never taken on the audio thread nor while calling out
    juce::ValueTree waiting;
    std::shared_ptr<Link> link = std::make_shared<Link>();
};
} // namespace krel
