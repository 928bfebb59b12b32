#include "HostedContender.h"
#include "ThreadCpuClock.h"

namespace krel
{
using namespace juce;

namespace
{
    AudioProcessorParameter* findParameter (AudioPluginInstance& instance, const String& name)
    {
        for (auto* parameter : instance.getParameters())
            if (parameter->getName (1024) == name)
                return parameter;
        return nullptr;
    }

    // The framework's LV2 host (7.0.5) reads labels byte by byte, so "MÍNIMA" arrives as Latin-1
    // characters; read those bytes as the UTF-8 they are.
    String asUtf8 (const String& latin1)
    {
        std::string bytes;
        for (auto c : latin1)
        {
            if (c > 255)
                return latin1;
            bytes += static_cast<char> (c);
        }
        return String::fromUTF8 (bytes.c_str());
    }

    // A choice shows its label; a number shows its value, perhaps with more digits or a unit.
    bool showsExpected (const String& shown, const String& expected)
    {
        if (shown.trim().equalsIgnoreCase (expected) || asUtf8 (shown).trim().equalsIgnoreCase (expected))
            return true;
        return expected.containsOnly ("-+.0123456789") && shown.containsAnyOf ("0123456789")
               && std::abs (shown.getDoubleValue() - expected.getDoubleValue()) < 0.01;
    }
}

HostedContender::HostedContender (String labelToUse, const File& bundle, const String& uri)
    : label (std::move (labelToUse)), host (PluginHost::Kind::lv2, bundle, uri)
{
}

Result HostedContender::create (double sampleRate, int hostBlockSize, const std::vector<Setting>& settings)
{
    blockSize = hostBlockSize;
    if (auto loaded = host.load(); loaded.failed())
        return loaded;

    String error;
    instance = host.createInstance (sampleRate, blockSize, error);
    if (instance == nullptr)
        return Result::fail ("cannot create " + label + ": " + error);

    instance->setNonRealtime (false);
    instance->prepareToPlay (sampleRate, blockSize);
    block.setSize (std::max (2, instance->getTotalNumOutputChannels()), blockSize);
    pumpMessages (200);   // whatever the plug-in posts while it starts up lands first

    for (const auto& setting : settings)
    {
        auto* parameter = findParameter (*instance, setting.name);
        if (parameter == nullptr)
            return Result::fail (label + " has no parameter \"" + setting.name + "\"");
        parameter->setValueNotifyingHost (setting.normalisedValue);
    }

    // One block carries the values to the plug-in; preparing again starts it from its reset state
    // with them in force (a quality change rebuilds Krel's chain on the message thread meanwhile).
    block.clear();
    instance->processBlock (block, midi);
    pumpMessages (200);
    instance->releaseResources();
    instance->prepareToPlay (sampleRate, blockSize);
    pumpMessages (200);

    // Read back only now: a value the plug-in dropped on the way would otherwise go unnoticed.
    StringArray shown;
    for (const auto& setting : settings)
    {
        const auto text = findParameter (*instance, setting.name)->getCurrentValueAsText();
        if (! showsExpected (text, setting.expectedText))
            return Result::fail (label + ": \"" + setting.name + "\" shows " + asUtf8 (text) + ", not " + setting.expectedText);
        shown.add (setting.name + " " + asUtf8 (text));
    }
    settingsText = shown.joinIntoString (", ");
    return Result::ok();
}

Result HostedContender::openEditor()
{
    if (! instance->hasEditor())
        return Result::fail (label + " has no editor");
    editor.reset (instance->createEditorIfNeeded());
    if (editor == nullptr)
        return Result::fail (label + "'s editor does not open");
    editor->setVisible (true);
    editor->addToDesktop (ComponentPeer::windowHasTitleBar);
    pumpMessages (500);
    return editor->isOnDesktop() ? Result::ok() : Result::fail (label + "'s editor is not on the desktop");
}

void HostedContender::closeEditor()
{
    editor.reset();
    pumpMessages (100);
}

int HostedContender::getLatency() const
{
    return instance != nullptr ? instance->getLatencySamples() : -1;
}

double HostedContender::processTimed (const AudioBuffer<float>& signal, double clockOverhead)
{
    const int frames = signal.getNumSamples();
    double seconds = 0.0;
    float peak = 0.0f;

    for (int position = 0; position + blockSize <= frames; position += blockSize)
    {
        for (int k = 0; k < 2; ++k)
            block.copyFrom (k, 0, signal, k, position, blockSize);

        const double start = ThreadCpuClock::now();
        instance->processBlock (block, midi);
        seconds += ThreadCpuClock::now() - start - clockOverhead;

        midi.clear();
        peak = std::max (peak, block.getMagnitude (0, blockSize));
    }

    outputPeak = peak;
    return seconds;
}
} // namespace krel
