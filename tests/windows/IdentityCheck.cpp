/*
 * Compares the name, maker and version the host reads against the expected identity, then the
 * parameter names in host order and the bypass parameter, logging the value actually found each
 * time.
 */
#include "Checks.h"
#include "ExpectedIdentity.h"

void checkIdentity (const juce::PluginDescription& description, juce::AudioPluginInstance& plugin, CheckLog& log)
{
    log.expect (description.name == expected::name, "name", description.name);
    log.expect (plugin.getName() == expected::name, "instance name", plugin.getName());
    log.expect (description.manufacturerName == expected::maker, "maker", description.manufacturerName);
    log.expect (description.version == expected::version, "version", description.version);

    juce::StringArray names;
    for (auto* p : plugin.getParameters())
        names.add (p->getName (256));
    // StringArray equality compares element by element, so a reordered, missing or extra parameter
    // fails.
    log.expect (names == expected::parameterNames(), "nine parameters in order with their host names",
                names.joinIntoString (", "));

    auto* bypass = plugin.getBypassParameter();
    log.expect (bypass != nullptr && bypass->getName (256) == "Bypass", "Bypass is the host bypass");
}
