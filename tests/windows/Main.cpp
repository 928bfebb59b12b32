// krel-vst3-check PLUGIN [OUTPUT]   loads PLUGIN as a host does and checks it; OUTPUT receives the
//                                   clipping check's outputs for comparing two builds.
// krel-vst3-check --compare A B TOLERANCE
#include "BareDisplay.h"
#include "Checks.h"
#include "HostedPlugin.h"
#include "OutputCompare.h"

namespace
{
int runChecks (const juce::File& pluginFile, const juce::File& outputFile)
{
    CheckLog log;
    // The clipping check appends, so a file left from an earlier run would otherwise grow.
    if (outputFile != juce::File())
        outputFile.deleteFile();   // the clipping check appends
    juce::PluginDescription description;
    juce::String error;
    // Loaded at 44.1 kHz and 512 samples; each check re-prepares at the rate it needs.
    auto plugin = hosted::load (pluginFile, 44100.0, 512, description, error);
    if (log.expect (plugin != nullptr, "plug-in loads", error))
    {
        checkIdentity (description, *plugin, log);
        checkLatencyAndBypass (*plugin, log);
        // This order matters: the state check builds on the parameters the clipping check leaves
        // set, and needs them away from the fresh instance's defaults.
        checkClipping (*plugin, outputFile, log);
        // Loading again overwrites description, which is no longer read after checkIdentity.
        auto second = hosted::load (pluginFile, 44100.0, 512, description, error);
        if (log.expect (second != nullptr, "second instance loads", error))
            checkStateRoundTrip (*plugin, *second, log);
        // The second instance is freed before the editor check, so only one instance is alive
        // while a window is open.
        second.reset();
        checkEditor (*plugin, log);
        plugin->releaseResources();
        plugin.reset();
        // Pumping after teardown lets messages posted during destruction run while JUCE is still
        // initialised.
        hosted::pumpMessages (100);
    }
    log.printSummary();
    return log.failures() == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    createWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::StringArray args (argv + 1, argc - 1);
    // Exit codes: 0 when every check passed, 1 when any failed, 2 for a wrong command line.
    if (args.size() == 4 && args[0] == "--compare")
        return compareOutputs (juce::File (args[1]), juce::File (args[2]), (float) args[3].getDoubleValue());
    if (args.size() == 1 || args.size() == 2)
        return runChecks (juce::File (args[0]), args.size() == 2 ? juce::File (args[1]) : juce::File());
    std::cerr << "usage: krel-vst3-check PLUGIN [OUTPUT] | --compare A B TOLERANCE" << std::endl;
    return 2;
}
