// krel-render: runs the Krel clipper over audio files from the command line, as a host rendering
// offline would, and reports the levels and loudness before and after.
#include "InterruptCleanup.h"
#include "AnalyzeCommand.h"
#include "catalogue/LogSummaryCommand.h"
#include "RenderCommand.h"
#include "RenderOptions.h"
#include "RenderStatus.h"
#include "StandardOutput.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

int main (int argc, char* argv[])
{
    using namespace krel;

    // The processor expects the framework's message manager, as in any host; nothing here runs its loop.
    juce::ScopedJuceInitialiser_GUI framework;

    // Ctrl+C, a kill or a closed terminal removes the hidden files of outputs not yet finished.
    InterruptCleanup::install();

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = parseCommandLine (arguments);

    if (! parsed.ok())
    {
        std::cerr << "krel-render: " << parsed.error << " (see krel-render --help)" << std::endl;
        return usageError;
    }

    if (parsed.options.help)
    {
        return StandardOutput::print (helpText(), success);
    }

    if (parsed.options.version)
    {
        // The plug-ins' version, which the build takes from VERSION.
        return StandardOutput::print (juce::String ("krel-render ") + JucePlugin_VersionString + "\n", success);
    }

    if (parsed.options.analyze)
        return AnalyzeCommand (parsed.options).run();
    if (parsed.options.summaryFromLogs)
        return LogSummaryCommand (parsed.options).run();
    return RenderCommand (parsed.options).run();
}
