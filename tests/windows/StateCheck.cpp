#include "Checks.h"
#include "HostedPlugin.h"

namespace
{
juce::Array<float> values (juce::AudioPluginInstance& plugin)
{
    juce::Array<float> v;
    for (auto* p : plugin.getParameters())
        v.add (p->getValue());
    return v;
}
} // namespace

void checkStateRoundTrip (juce::AudioPluginInstance& plugin, juce::AudioPluginInstance& fresh, CheckLog& log)
{
    // On top of the clipping check's settings, so every kind of parameter is away from its default.
    const bool set = hosted::setFromText (plugin, "Ganancia", "3.5") && hosted::setFromText (plugin, "Calidad render", "x64");
    if (auto* delta = hosted::find (plugin, "Delta"))
        delta->setValue (1.0f);
    hosted::pumpMessages (20);
    log.expect (set, "state check settings applied");
    const auto saved = values (plugin);
    // The round trip proves nothing unless the second instance starts out different.
    if (! log.expect (values (fresh) != saved, "second instance starts from other values"))
        return;

    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    fresh.setStateInformation (state.getData(), (int) state.getSize());
    hosted::pumpMessages (100);

    const auto restored = values (fresh);
    float worst = 0.0f;
    for (int i = 0; i < saved.size(); ++i)
        worst = std::max (worst, std::abs (saved[i] - restored[i]));
    log.expect (saved.size() == restored.size() && worst < 1.0e-6f,
                "state restored into a second instance gives the same parameters",
                juce::String (state.getSize()) + " bytes, largest difference " + juce::String (worst));
}
