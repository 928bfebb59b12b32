/*
 * Shared helpers for the host checks: the parameter names hosts should list, lookups of hosted
 * parameters by name, a settings-then-prepare-again sequence, a block loop that strips the
 * reported latency, and two repeatable stereo test signals. A check calls applySettingsAndPrepare
 * first and then feeds a signal through processAligned on the same instance, because the second
 * prepare leaves the plug-in reset with the settings in force.
 */
#include "HostedProcessing.h"

#include <cmath>

namespace krel
{
using namespace juce;

const StringArray& expectedParameterNames()
{
    // Listed in the order a VST3 host reports them; checkParameters compares the LV2 list only
    // after sorting both.
    static const StringArray names { "Techo", "Modo", "Suavidad", "Ganancia", "Calidad", "Calidad render",
                                     "Fase", "Delta", "Bypass" };
    return names;
}

AudioProcessorParameter* findHostParameter (AudioPluginInstance& instance, const String& name)
{
    // When the instance has no bypass control, this falls through to the search by name.
    if (name == "Bypass")
        if (auto* bypass = instance.getBypassParameter())
            return bypass;

    for (auto* parameter : instance.getParameters())
        if (parameter->getName (1024) == name)
            return parameter;

    return nullptr;
}

AudioProcessorParameter* findOwnParameter (AudioPluginInstance& instance, const String& name)
{
    // Under VST3 the plug-in's "Bypass" is the host's bypass control too; under LV2 it is not.
    AudioProcessorParameter* hostControl = nullptr;
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (1024) == name)
        {
            // A match that is also the host's bypass control is kept only as a fallback, so under
            // VST3, where the two are one parameter, it is still returned.
            if (parameter != instance.getBypassParameter())
                return parameter;
            hostControl = parameter;
        }

    return hostControl;
}

void applySettingsAndPrepare (AudioPluginInstance& instance, const std::vector<HostSetting>& settings,
                              double sampleRate, int blockSize, bool realtime)
{
    // The first prepare is realtime, as while the host plays; the silent block below is what
    // carries the new values into the processor.
    instance.setNonRealtime (false);
    instance.prepareToPlay (sampleRate, blockSize);

    for (const auto& setting : settings)
        if (auto* parameter = setting.ownParameter ? findOwnParameter (instance, setting.name)
                                                   : findHostParameter (instance, setting.name))
            parameter->setValueNotifyingHost (setting.normalisedValue);

    AudioBuffer<float> silence (instance.getTotalNumOutputChannels(), blockSize);
    silence.clear();
    MidiBuffer midi;
    instance.processBlock (silence, midi);

    // Releasing and preparing again resets the plug-in, so ramps started by the silent block do
    // not reach the render; with the default realtime of false, the second prepare is offline.
    instance.releaseResources();
    instance.setNonRealtime (! realtime);
    instance.prepareToPlay (sampleRate, blockSize);
}

AudioBuffer<float> processAligned (AudioPluginInstance& instance, const AudioBuffer<float>& input, int blockSize,
                                   int& latency)
{
    const int channels = input.getNumChannels();
    const int frames = input.getNumSamples();
    AudioBuffer<float> block (std::max (channels, instance.getTotalNumOutputChannels()), blockSize);
    AudioBuffer<float> processed (channels, frames + blockSize);
    MidiBuffer midi;
    int fed = 0;

    // -1 means the latency has not been read yet. The loop then runs until the input plus latency
    // frames of trailing silence have gone through: with 1000 frames, 512-frame blocks and a
    // latency of 300, it runs three blocks (fed 1536 >= 1300).
    latency = -1;
    while (latency < 0 || fed < frames + latency)
    {
        block.clear();
        // This is zero once the input is used up, so the blocks after that carry silence.
        const int count = jlimit (0, blockSize, frames - fed);
        for (int k = 0; k < channels && count > 0; ++k)
            block.copyFrom (k, 0, input, k, fed, count);

        instance.processBlock (block, midi);
        midi.clear();

        // The buffer doubles when it grows: in that example the third block needs 1536 frames of
        // the 1512 allotted, so the buffer becomes 3072.
        if (processed.getNumSamples() < fed + blockSize)
            processed.setSize (channels, 2 * (fed + blockSize), true);
        for (int k = 0; k < channels; ++k)
            processed.copyFrom (k, fed, block, k, 0, blockSize);
        fed += blockSize;

        // The host learns the latency on the message thread (VST3) or from the first run (LV2).
        if (latency < 0)
        {
            pumpMessages (50);
            // The latency is read once, after the first block; later changes are not followed.
            latency = instance.getLatencySamples();
        }
    }

    AudioBuffer<float> aligned (channels, frames);
    for (int k = 0; k < channels; ++k)
        aligned.copyFrom (k, 0, processed, k, latency, frames);
    return aligned;
}

AudioBuffer<float> makeTestSignal (double sampleRate, int frames)
{
    AudioBuffer<float> signal (2, frames);
    // A fixed seed makes every call with the same rate and length return the same signal, so the
    // hosted and reference renders get identical input.
    Random random (3);

    for (int k = 0; k < 2; ++k)
    {
        double noise = 0.0;
        for (int i = 0; i < frames; ++i)
        {
            noise = 0.8 * noise + 0.2 * (random.nextDouble() * 2.0 - 1.0);
            // A 5 ms fade-in, which is 240 samples at 48 kHz.
            const double fadeIn = std::min (1.0, i / (0.005 * sampleRate));
            // A 997 Hz tone with a phase offset of k radians per channel, a quarter-rate tone at
            // 45° and smoothed noise; the sum can exceed 1.0, which gives the overs.
            const double x = 1.2 * std::sin (MathConstants<double>::twoPi * 997.0 * i / sampleRate + k)
                             + 0.5 * std::sin (MathConstants<double>::halfPi * i + MathConstants<double>::pi / 4.0)
                             + 0.3 * noise;
            signal.setSample (k, i, (float) (fadeIn * x));
        }
    }
    return signal;
}

AudioBuffer<float> makeQuarterRateTone (int frames)
{
    AudioBuffer<float> signal (2, frames);
    const double phases[] { MathConstants<double>::pi / 4.0, MathConstants<double>::pi / 6.0 };

    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < frames; ++i)
            signal.setSample (k, i, (float) (1.6 * std::sin (MathConstants<double>::halfPi * i + phases[k])));
    return signal;
}
} // namespace krel
