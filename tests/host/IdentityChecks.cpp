// Name, maker, version and the parameter list, as the host reads them from the built bundle.
#include "HostChecks.h"
#include "HostedProcessing.h"

namespace krel
{
using namespace juce;

namespace
{
    const String expectedName = "Krel";
    const String expectedMaker = "Tessavar";
    const String expectedVersion = "1.0.1";

    // LV2 hosts take the version from the bundle's description (doap:revision); the framework's
    // LV2 host does not pass it on, so it is read where every LV2 host reads it.
    String lv2Revision (const File& bundle)
    {
        for (const auto& ttl : bundle.findChildFiles (File::findFiles, false, "*.ttl"))
        {
            const auto text = ttl.loadFileAsString();
            const auto at = text.indexOf ("doap:revision");
            if (at >= 0)
                return text.substring (at).fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
        }
        return {};
    }

    String quoted (const String& s)   { return "\"" + s + "\""; }
}

CheckOutcome checkIdentity (CheckContext& context)
{
    auto& host = context.host;
    const auto& description = host.getDescription();

    String error;
    auto instance = host.createInstance (context.sampleRate, context.blockSize, error);
    if (instance == nullptr)
        return { false, "cannot create an instance: " + error };

    const auto version = host.getKind() == PluginHost::Kind::vst3 ? description.version : lv2Revision (host.getBundle());
    const auto seen = quoted (description.name) + " (instance " + quoted (instance->getName()) + ") by "
                      + quoted (description.manufacturerName) + ", version " + quoted (version);

    const bool passed = description.name == expectedName && instance->getName() == expectedName
                        && description.manufacturerName == expectedMaker && version == expectedVersion
                        && ! description.isInstrument;
    return { passed, seen + (passed ? String() : ", expected " + quoted (expectedName) + " by " + quoted (expectedMaker)
                                                      + ", version " + quoted (expectedVersion) + ", an effect") };
}

CheckOutcome checkParameters (CheckContext& context)
{
    String error;
    auto instance = context.host.createInstance (context.sampleRate, context.blockSize, error);
    if (instance == nullptr)
        return { false, "cannot create an instance: " + error };

    auto* hostBypass = instance->getBypassParameter();
    StringArray named;
    bool bypassIsOwnParameter = false;

    for (auto* parameter : instance->getParameters())
    {
        const auto name = parameter->getName (1024);
        // LV2 adds the enabled port as the host's bypass control, beside the plug-in's own "Bypass".
        if (parameter == hostBypass && context.host.getKind() == PluginHost::Kind::lv2)
            continue;
        bypassIsOwnParameter = bypassIsOwnParameter || (parameter == hostBypass && name == "Bypass");
        named.add (name);
    }

    const auto& expected = expectedParameterNames();
    const auto seen = named.joinIntoString (", ");

    if (context.host.getKind() == PluginHost::Kind::vst3)
    {
        const bool passed = named == expected && bypassIsOwnParameter;
        return { passed, seen + (passed ? ", \"Bypass\" is the host's bypass"
                                        : String (" (expected ") + expected.joinIntoString (", ")
                                              + (bypassIsOwnParameter ? "" : ", with \"Bypass\" as the host's bypass") + ")") };
    }

    // LV2 hosts list a plug-in's parameters in the order of their URIs, not in the plug-in's order.
    auto sortedSeen = named, sortedExpected = expected;
    sortedSeen.sort (false);
    sortedExpected.sort (false);
    const bool passed = sortedSeen == sortedExpected && hostBypass != nullptr;
    return { passed, seen + " (in URI order, as LV2 hosts list them)"
                          + (hostBypass != nullptr ? ", and the enabled port as the host's bypass"
                                                   : ", but no enabled port for the host's bypass")
                          + (sortedSeen == sortedExpected ? String() : ", expected " + expected.joinIntoString (", ")) };
}
} // namespace krel
