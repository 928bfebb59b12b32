// krel_host_test: loads the built Krel plug-in the way a DAW does, through the framework's own
// VST3 or LV2 hosting, and checks what a host sees: identity, parameters, latency, bypass, saved
// state, the ceiling, the editor, and that it sounds exactly like krel-render on the same settings.
// The same program, cross-built, checks the Windows plug-in under Wine.
//
//   krel_host_test --format vst3|lv2 --plugin BUNDLE [--lv2-uri URI] [--work DIR]
//                  (--render KREL_RENDER [--keep-reference DIR] | --reference DIR)
//                  [--only CHECK] [--repeat N]
//
// --render runs the tool for each reference; --keep-reference keeps those renders (input, output,
// report) in DIR, and --reference compares with renders kept there instead of running the tool.
// --only runs one check by its name ("state"), --repeat runs the checks N times over (a check that
// holds only on a quiet machine shows itself in a loop beside a busy one).
//
// Exit status: 0 when every check passes, 1 when one fails, 2 for a usage error.
#include "HostChecks.h"
#include "support/BareDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace krel
{
using namespace juce;

namespace
{
    struct Arguments
    {
        String format, plugin, render, keepReference, reference, lv2Uri, work, only;
        int repeat = 1;
    };

    bool parseArguments (const StringArray& args, Arguments& parsed)
    {
        for (int i = 0; i + 1 < args.size(); i += 2)
        {
            const auto& name = args[i];
            const auto& value = args[i + 1];
            if (name == "--format")                 parsed.format = value;
            else if (name == "--plugin")            parsed.plugin = value;
            else if (name == "--render")            parsed.render = value;
            else if (name == "--keep-reference")    parsed.keepReference = value;
            else if (name == "--reference")         parsed.reference = value;
            else if (name == "--lv2-uri")           parsed.lv2Uri = value;
            else if (name == "--work")              parsed.work = value;
            else if (name == "--only")              parsed.only = value;
            else if (name == "--repeat")            parsed.repeat = value.getIntValue();
            else return false;
        }

        // Exactly one reference: the tool (renders kept or not) or renders kept earlier.
        const bool oneReference = parsed.render.isNotEmpty() ? parsed.reference.isEmpty()
                                                             : parsed.reference.isNotEmpty() && parsed.keepReference.isEmpty();
        return args.size() % 2 == 0 && parsed.repeat >= 1 && (parsed.format == "vst3" || (parsed.format == "lv2" && parsed.lv2Uri.isNotEmpty()))
               && parsed.plugin.isNotEmpty() && oneReference;
    }

    File fileFromArgument (const String& path)   { return File::getCurrentWorkingDirectory().getChildFile (path); }

    int runChecks (const Arguments& arguments)
    {
        PluginHost host (arguments.format == "vst3" ? PluginHost::Kind::vst3 : PluginHost::Kind::lv2,
                         fileFromArgument (arguments.plugin), arguments.lv2Uri);

        std::cout << "krel_host_test: " << host.getKindName() << " " << host.getBundle().getFullPathName() << std::endl;

        if (auto loaded = host.load(); loaded.failed())
        {
            std::cout << "  FAIL load: " << loaded.getErrorMessage() << std::endl;
            return 1;
        }

        const auto work = arguments.work.isNotEmpty()
                              ? fileFromArgument (arguments.work)
                              : File::getSpecialLocation (File::tempDirectory).getNonexistentChildFile ("krel-host-test", {}, false);
        work.createDirectory();
        const auto reference = arguments.render.isNotEmpty()
                                   ? ReferenceSource::runTool (fileFromArgument (arguments.render), work,
                                                               arguments.keepReference.isNotEmpty() ? fileFromArgument (arguments.keepReference) : File())
                                   : ReferenceSource::readKept (fileFromArgument (arguments.reference));
        CheckContext context { host, reference };

        const std::pair<const char*, CheckOutcome (*) (CheckContext&)> checks[] {
            { "identity", checkIdentity },
            { "parameters", checkParameters },
            { "latency", checkLatency },
            { "bypass", checkBypassDelay },
            { "state", checkStateRoundTrip },
            { "true peak at the ceiling", checkTruePeakAtCeiling },
            { "same as krel-render", checkSameOutputAsReference },
            { "editor", checkEditor },
        };

        int failures = 0, run = 0;
        for (int round = 0; round < arguments.repeat; ++round)
        {
            for (const auto& [name, check] : checks)
            {
                if (arguments.only.isNotEmpty() && arguments.only != name)
                    continue;

                const auto outcome = check (context);
                failures += outcome.passed ? 0 : 1;
                ++run;
                std::cout << "  " << (outcome.passed ? "PASS " : "FAIL ") << name << ": " << outcome.detail << std::endl;
            }
        }

        if (run == 0)
        {
            std::cout << "  FAIL no check is named \"" << arguments.only << "\"" << std::endl;
            return 1;
        }

        if (arguments.work.isEmpty())
            work.deleteRecursively();

        std::cout << (failures == 0 ? "all checks passed" : String (failures) + " check(s) failed") << std::endl;
        return failures == 0 ? 0 : 1;
    }
}

} // namespace krel

int main (int argc, char* argv[])
{
    using namespace krel;

    createWindowManagerAtoms();            // the editor check may run on a bare Xvfb
    ScopedJuceInitialiser_GUI framework;   // this thread is the message thread, as in a DAW

    StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (String::fromUTF8 (argv[i]));

    Arguments arguments;
    if (! parseArguments (args, arguments))
    {
        std::cerr << "usage: krel_host_test --format vst3|lv2 --plugin BUNDLE [--lv2-uri URI] [--work DIR]\n"
                     "                      (--render KREL_RENDER [--keep-reference DIR] | --reference DIR)\n"
                     "                      [--only CHECK] [--repeat N]" << std::endl;
        return 2;
    }

    return runChecks (arguments);
}
