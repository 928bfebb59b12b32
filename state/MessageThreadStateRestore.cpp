#include "MessageThreadStateRestore.h"

#include "StateTree.h"

#include <utility>

using namespace juce;

MessageThreadStateRestore::MessageThreadStateRestore (AudioProcessorValueTreeState& parameters,
                                                      Installer installOnMessageThread)
    : apvts (parameters), install (std::move (installOnMessageThread))
{
    link->owner = this;
}

MessageThreadStateRestore::~MessageThreadStateRestore()
{
    const ScopedLock sl (link->lock);
    link->owner = nullptr;
}

void MessageThreadStateRestore::restore (const ValueTree& tree)
{
    // No lock is held while parameters change or the state is installed: both call listeners,
    // the host's among them, which must not wait for a thread that waits for this lock.
    if (MessageManager::getInstanceWithoutCreating() == nullptr || MessageManager::existsAndIsCurrentThread())
    {
        // A state posted earlier from another thread is older than this one.
        takeWaiting();
        install (tree);
        return;
    }

    setParameterValuesFrom (tree);

    {
        const ScopedLock sl (lock);
        waiting = tree;
    }

    // Posted once per restore (not on the audio thread); the newest waiting state is installed
    // by the first to run, the others find nothing.
    MessageManager::callAsync ([l = link]
    {
        const ScopedLock sl (l->lock);
        if (l->owner != nullptr)
            l->owner->installWaiting();
    });
}

ValueTree MessageThreadStateRestore::waitingState() const
{
    const ScopedLock sl (lock);
    return waiting.isValid() ? withCurrentParameterValues (waiting) : ValueTree();
}

void MessageThreadStateRestore::installWaiting()
{
    const auto tree = takeWaiting();
    if (tree.isValid())
        install (withCurrentParameterValues (tree));
}

ValueTree MessageThreadStateRestore::takeWaiting()
{
    const ScopedLock sl (lock);
    return std::exchange (waiting, ValueTree());
}

RangedAudioParameter* MessageThreadStateRestore::parameterNamedBy (const ValueTree& child) const
{
    return apvts.getParameter (child.getProperty (StateTree::paramId).toString());
}

void MessageThreadStateRestore::setParameterValuesFrom (const ValueTree& tree)
{
    for (const auto& child : tree)
    {
        // Later children naming the same parameter are set after, and so win.
        if (auto* parameter = parameterNamedBy (child))
        {
            const auto fallback = parameter->convertFrom0to1 (parameter->getDefaultValue());
            const auto value = (float) child.getProperty (StateTree::paramValue, fallback);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }
    }
}

ValueTree MessageThreadStateRestore::withCurrentParameterValues (const ValueTree& tree) const
{
    auto copy = tree.createCopy();

    for (auto child : copy)
        if (auto* parameter = parameterNamedBy (child))
            child.setProperty (StateTree::paramValue, (double) parameter->convertFrom0to1 (parameter->getValue()), nullptr);

    return copy;
}
