// Test entry point: the framework's message manager exists for the whole run, so tests can create
// processors, components and timers exactly as a host does; tests that need a running message loop
// pump it themselves (see MessageLoop.h).
#include "support/BareDisplay.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    krel::createWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
