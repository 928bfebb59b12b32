// The Standalone's entry point: the framework's own Standalone application, after the options a
// program answers without opening a window (a package manager, a script or a user checking which
// version is installed runs them with no display).
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstring>

juce::JUCEApplicationBase* juce_CreateApplication();   // the framework's Standalone app

extern "C" int main (int argc, char* argv[])
{
    if (argc == 2 && std::strcmp (argv[1], "--version") == 0)
    {
        std::printf ("%s %s\n", JucePlugin_Name, JucePlugin_VersionString);
        return 0;
    }

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
