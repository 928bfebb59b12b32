#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace krel
{
// A copy of the live parameter tree that threads other than the message thread may read. The
// live tree belongs to the message thread, where the editor and the parameter tree's own timer
// change it; reading it from a host's thread would race them. This copy follows the tree's shape
// and root properties (a preset name, a restored state's extra children); the parameters' values
// are read from the parameters themselves, which any thread may read. Construct and destroy on
// the message thread (or before one exists); never used on the audio thread.
class PublishedStateTree : private juce::ValueTree::Listener
{
public:
    explicit PublishedStateTree (juce::AudioProcessorValueTreeState& parameters);
    ~PublishedStateTree() override;

    // A deep copy of the tree as last published, with every parameter's current value. Any thread.
    juce::ValueTree copyWithCurrentValues() const;

    // Takes a new copy of the live tree. Message thread; also called by the tree's listeners.
    void publish();

    // `tree` with a child per parameter holding the parameter's current value: children naming a
    // parameter get its value, and a parameter no child names gets a child of its own.
    static void writeCurrentValues (juce::ValueTree& tree, const juce::AudioProcessorValueTreeState& parameters);

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) override;
    void valueTreeRedirected (juce::ValueTree&) override;

    juce::AudioProcessorValueTreeState& apvts;
    juce::CriticalSection lock;   // held only to swap or copy `published`, never while calling out
    juce::ValueTree published;

    JUCE_DECLARE_NON_COPYABLE (PublishedStateTree)
};
} // namespace krel
