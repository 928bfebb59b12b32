#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace krel
{
// Loads one built plug-in bundle through the framework's own VST3 or LV2 hosting, the way a DAW
// does, and creates as many fresh instances of it as a check needs.
class PluginHost
{
public:
    enum class Kind { vst3, lv2 };

    // For LV2 the plug-in is found by its URI among the bundles of the given bundle's folder.
    PluginHost (Kind kind, const juce::File& bundle, const juce::String& lv2Uri);

    // Finds the plug-in in the bundle; the error says why not.
    juce::Result load();

    std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate, int blockSize, juce::String& error);

    const juce::PluginDescription& getDescription() const   { return description; }
    Kind getKind() const                                     { return kind; }
    juce::String getKindName() const                         { return kind == Kind::vst3 ? "VST3" : "LV2"; }
    const juce::File& getBundle() const                      { return bundle; }

private:
    juce::Result findLv2Shadow() const;

    Kind kind;
    juce::File bundle;
    juce::String lv2Uri;
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
};

// The test program is the message thread: plug-ins post latency changes, parameter updates and
// their own timers there, as in any host.
void pumpMessages (int milliseconds);
bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMilliseconds);
} // namespace krel
