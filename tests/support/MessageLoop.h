#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace krel
{
// Runs the message loop on the test's thread (which is the message thread) until the condition
// holds or the time runs out; returns whether the condition held.
inline bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs = 5000)
{
    auto* mm = juce::MessageManager::getInstance();
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        mm->runDispatchLoopUntil (5);
    }
    return true;
}

inline void pumpMessagesFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}
} // namespace krel
