#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

// Hands a state restored by the host to the message thread. The parameter tree, the A/B slots and
// the undo history belong to that thread, where the editor reads them. From any other thread the
// parameters take the restored values at once, as automation from the host would, so that whatever
// the host sets afterwards wins; the rest of the state follows on the message thread with the
// parameters' values as they are by then (the newest restore wins). On the message thread, or where
// none runs, everything is installed at once. A host may delete the plug-in on its own thread
// while the message thread installs: the destructor waits for that install to end, and an install
// posted but not yet begun finds no one to install into.
class MessageThreadStateRestore
{
public:
    using Installer = std::function<void (const juce::ValueTree&)>;

    MessageThreadStateRestore (juce::AudioProcessorValueTreeState& parameters, Installer installOnMessageThread);
    ~MessageThreadStateRestore();

    void restore (const juce::ValueTree& tree);

    // The state still waiting for the message thread, with the parameters' current values, or an
    // invalid tree: what a host reading the state back before then must see.
    juce::ValueTree waitingState() const;

private:
    // Shared with the posted installs, so they can tell whether this object still exists.
    struct Link
    {
        juce::CriticalSection lock;
        MessageThreadStateRestore* owner = nullptr;
    };

    void installWaiting();
    juce::ValueTree takeWaiting();

    // The parameter each child names gets the child's value (the last child naming it wins, as when
    // the parameter tree installs a state).
    void setParameterValuesFrom (const juce::ValueTree& tree);
    juce::ValueTree withCurrentParameterValues (const juce::ValueTree& tree) const;
    juce::RangedAudioParameter* parameterNamedBy (const juce::ValueTree& child) const;

    juce::AudioProcessorValueTreeState& apvts;
    Installer install;
    juce::CriticalSection lock;   // never taken on the audio thread
    juce::ValueTree waiting;
    std::shared_ptr<Link> link = std::make_shared<Link>();
};
