/*
 * Wraps JUCE's VST3 hosting so the checks can load the plug-in, prepare it, set parameters by
 * display text and run audio through it. Calls that change the plug-in are followed by
 * pumpMessages before anything is read back, because latency and parameter changes reach the host
 * only through the message loop. process copies each stretch of the input into one reused block,
 * runs processBlock on it in place and copies the result out, so the caller's input is never
 * touched.
 */
#include "HostedPlugin.h"

#include <iostream>

namespace hosted
{
std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& file, double sampleRate, int blockSize,
                                                 juce::PluginDescription& description, juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, file.getFullPathName());
    if (types.isEmpty())
    {
        error = "no plug-in found in " + file.getFullPathName();
        return {};
    }
    // Only the first type found is used; it is copied out before creation, so the caller keeps it
    // even when creation fails and fills error.
    description = *types[0];
    return format.createInstanceFromDescription (description, sampleRate, blockSize, error);
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

void prepare (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize)
{
    // Releasing first means prepareToPlay always starts from an unprepared instance when a check
    // switches rate.
    plugin.releaseResources();
    plugin.setRateAndBufferSizeDetails (sampleRate, blockSize);
    plugin.prepareToPlay (sampleRate, blockSize);
    pumpMessages (300);
}

juce::AudioProcessorParameter* find (juce::AudioPluginInstance& plugin, const juce::String& hostName)
{
    // Returns the first parameter whose full name matches exactly, or nullptr when none does.
    for (auto* p : plugin.getParameters())
        if (p->getName (256) == hostName)
            return p;
    return nullptr;
}

bool setFromText (juce::AudioPluginInstance& plugin, const juce::String& hostName, const juce::String& text)
{
    auto* p = find (plugin, hostName);
    if (p == nullptr)
        return false;
    p->setValue (p->getValueForText (text));
    // The short pump lets the change reach the plug-in before its shown text is read back.
    pumpMessages (20);
    const auto shown = p->getCurrentValueAsText();
    // Float parameters show their own decimals and the normalised float's rounding: compare numbers there.
    const bool numeric = text.containsOnly ("-+.0123456789");
    const bool same = shown == text
                   || (numeric && std::abs (shown.getDoubleValue() - text.getDoubleValue()) <= 1.0e-5 * std::max (1.0, std::abs (text.getDoubleValue())));
    if (! same)
        std::cout << "     " << hostName << ": asked for \"" << text << "\", the plug-in shows \"" << shown << "\"" << std::endl;
    return same;
}

juce::AudioBuffer<float> process (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input, int blockSize)
{
    const int channels = input.getNumChannels();
    juce::AudioBuffer<float> output (channels, input.getNumSamples());
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        // The last block may be shorter: 96000 samples in 512-sample blocks gives 187 full blocks
        // and one of 256.
        const int length = juce::jmin (blockSize, input.getNumSamples() - start);
        // setSize keeps the allocation (avoidReallocating), so a short final block does not
        // reallocate.
        block.setSize (channels, length, false, false, true);
        for (int c = 0; c < channels; ++c)
            block.copyFrom (c, 0, input, c, start, length);
        plugin.processBlock (block, midi);
        for (int c = 0; c < channels; ++c)
            output.copyFrom (c, start, block, c, 0, length);
    }
    return output;
}
} // namespace hosted
