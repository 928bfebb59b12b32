#include "MessageThreadStateRestore.h"

#include "PublishedStateTree.h"
#include "StateTree.h"

#include <utility>

namespace krel
{
using namespace juce;

MessageThreadStateRestore::MessageThreadStateRestore (AudioProcessorValueTreeState& parameters,
                                                      Installer whole, Installer rest)
    : apvts (parameters), installWhole (std::move (whole)), installRest (std::move (rest))
{
    link->owner = this;
}

MessageThreadStateRestore::~MessageThreadStateRestore()
{
    const ScopedLock sl (link->lock);
    link->owner = nullptr;
}

bool MessageThreadStateRestore::isOnMessageThread()
{
    return MessageManager::getInstanceWithoutCreating() == nullptr || MessageManager::existsAndIsCurrentThread();
}

void MessageThreadStateRestore::restore (const ValueTree& tree)
{
    // No lock is held while parameters change or the state is installed: both call listeners,
    // the host's among them, which must not wait for a thread that waits for this lock.
    if (isOnMessageThread())
    {
        // A state posted earlier from another thread is older than this one.
        {
            const ScopedLock sl (lock);
            waiting = ValueTree();
        }
        installWhole (tree);
        return;
    }

    {
        const ScopedLock sl (lock);
        waiting = tree;
    }

    setParameterValuesFrom (tree);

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
    ValueTree copy;
    {
        const ScopedLock sl (lock);
        if (! waiting.isValid())
            return {};
        copy = waiting.createCopy();
    }

    PublishedStateTree::writeCurrentValues (copy, apvts);
    return copy;
}

void MessageThreadStateRestore::installWaiting()
{
    ValueTree tree;
    {
        const ScopedLock sl (lock);
        tree = waiting;
    }

    if (! tree.isValid())
        return;

    installRest (tree);

    // Until the install is complete a host reading the state gets the waiting one; a newer
    // restore that arrived meanwhile stays waiting for its own message.
    const ScopedLock sl (lock);
    if (waiting == tree)
        waiting = ValueTree();
}

void MessageThreadStateRestore::setParameterValuesFrom (const ValueTree& tree)
{
    for (const auto& child : tree)
    {
        // Later children naming the same parameter are set after, and so win.
        if (auto* parameter = apvts.getParameter (child.getProperty (StateTree::paramId).toString()))
        {
            const auto fallback = parameter->convertFrom0to1 (parameter->getDefaultValue());
            const auto value = (float) child.getProperty (StateTree::paramValue, fallback);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }
    }
}
} // namespace krel
