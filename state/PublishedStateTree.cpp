/*
 * Implements PublishedStateTree. It keeps a deep copy of the live tree under a lock, which is
 * refreshed by tree listeners on structural or root changes. Any thread reads that copy, and each
 * parameter's current value is then written into the result.
 */
#include "PublishedStateTree.h"

#include "StateTree.h"

namespace krel
{
using namespace juce;

PublishedStateTree::PublishedStateTree (AudioProcessorValueTreeState& parameters)
    : apvts (parameters)
{
    // Publishing before listening means a copy exists before any reader asks for one.
    publish();
    apvts.state.addListener (this);
}

PublishedStateTree::~PublishedStateTree()
{
    apvts.state.removeListener (this);
}

void PublishedStateTree::publish()
{
    // The deep copy is made outside the lock, so the lock covers only the swap. The lock is
    // released before `copy`, which now holds the old tree, is destroyed.
    auto copy = apvts.state.createCopy();
    const ScopedLock sl (lock);
    std::swap (published, copy);
}

ValueTree PublishedStateTree::copyWithCurrentValues() const
{
    ValueTree copy;
    {
        const ScopedLock sl (lock);
        copy = published.createCopy();
    }

    // Values are written after the lock is released, so readers never hold it while touching
    // parameters.
    writeCurrentValues (copy, apvts);
    return copy;
}

void PublishedStateTree::writeCurrentValues (ValueTree& tree, const AudioProcessorValueTreeState& parameters)
{
    for (auto* p : parameters.processor.getParameters())
    {
        auto* parameter = dynamic_cast<RangedAudioParameter*> (p);
        if (parameter == nullptr)
            continue;

        // This is the value in the parameter's own range, not 0..1.
        const auto value = (double) parameter->convertFrom0to1 (parameter->getValue());
        bool named = false;

        for (auto child : tree)
        {
            // Every child naming the parameter is updated, so duplicate children all carry the
            // same value.
            if (child.getProperty (StateTree::paramId).toString() == parameter->paramID)
            {
                child.setProperty (StateTree::paramValue, value, nullptr);
                named = true;
            }
        }

        if (! named)
        {
            // A parameter missing from the tree is appended as a new PARAM child.
            ValueTree child (StateTree::paramType);
            child.setProperty (StateTree::paramId, parameter->paramID, nullptr);
            child.setProperty (StateTree::paramValue, value, nullptr);
            tree.appendChild (child, nullptr);
        }
    }
}

// Values are read from the parameters, so only the tree's shape and its other properties need a
// new copy: the flood of value updates from the parameter tree's timer is ignored.
void PublishedStateTree::valueTreePropertyChanged (ValueTree& tree, const Identifier& property)
{
    // Any change to a root property, such as the preset name, republishes. Only value changes on
    // child trees are skipped.
    if (tree == apvts.state || property != StateTree::paramValue)
        publish();
}

void PublishedStateTree::valueTreeChildAdded (ValueTree&, ValueTree&)         { publish(); }
void PublishedStateTree::valueTreeChildRemoved (ValueTree&, ValueTree&, int)  { publish(); }
void PublishedStateTree::valueTreeRedirected (ValueTree&)                     { publish(); }
} // namespace krel
