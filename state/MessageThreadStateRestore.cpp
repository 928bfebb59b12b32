#include "MessageThreadStateRestore.h"

using namespace juce;

MessageThreadStateRestore::MessageThreadStateRestore (Installer installOnMessageThread)
    : install (std::move (installOnMessageThread))
{
}

MessageThreadStateRestore::~MessageThreadStateRestore()
{
    cancelPendingUpdate();
}

void MessageThreadStateRestore::restore (const ValueTree& tree)
{
    const ScopedLock sl (lock);

    if (MessageManager::getInstanceWithoutCreating() == nullptr || MessageManager::existsAndIsCurrentThread())
    {
        // A state posted earlier from another thread is older than this one.
        waiting = ValueTree();
        install (tree);
        return;
    }

    waiting = tree;
    triggerAsyncUpdate();
}

ValueTree MessageThreadStateRestore::waitingState() const
{
    const ScopedLock sl (lock);
    return waiting;
}

void MessageThreadStateRestore::handleAsyncUpdate()
{
    // Installed under the lock, so a host reading the state meanwhile sees either the waiting tree
    // or the installed one, never the state from before.
    const ScopedLock sl (lock);

    if (waiting.isValid())
    {
        install (waiting);
        waiting = ValueTree();
    }
}
