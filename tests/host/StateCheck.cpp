// A state saved by one hosted instance restores every parameter in a fresh instance of the same
// format, as when a project is saved and opened again.
#include "HostChecks.h"
#include "HostedProcessing.h"

#include <cmath>

namespace krel
{
using namespace juce;

namespace
{
    bool isStepped (const AudioProcessorParameter& p)
    {
        return p.isDiscrete() || p.isBoolean() || p.getNumSteps() < 1000;
    }

    // A value away from the default for each parameter: another step for stepped ones (a different
    // one for each parameter), an uneven fraction for continuous ones.
    float valueAwayFromDefault (const AudioProcessorParameter& p, int index)
    {
        const float defaultValue = p.getDefaultValue();

        if (isStepped (p))
        {
            const int steps = std::max (2, p.getNumSteps());
            const int defaultStep = roundToInt (defaultValue * (float) (steps - 1));
            int step = (defaultStep + 1 + index) % steps;
            if (step == defaultStep)
                step = (step + 1) % steps;
            return (float) step / (float) (steps - 1);
        }

        return std::fmod (defaultValue + 0.37f + 0.05f * (float) index, 1.0f);
    }

    // One block lets the host hand the changes to the plug-in, and the plug-in report its values
    // back (an LV2 host learns them only from a block). No message loop runs in between: what the
    // host reads must hold when the calls return, as in a host that exports right after loading.
    void playOneBlock (AudioPluginInstance& instance, int blockSize)
    {
        AudioBuffer<float> silence (instance.getTotalNumOutputChannels(), blockSize);
        silence.clear();
        MidiBuffer midi;
        instance.processBlock (silence, midi);
    }

    std::vector<float> valuesOf (AudioPluginInstance& instance)
    {
        std::vector<float> values;
        for (const auto& name : expectedParameterNames())
            values.push_back (findHostParameter (instance, name)->getValue());
        return values;
    }
}

CheckOutcome checkStateRoundTrip (CheckContext& context)
{
    String error;
    auto saved = context.host.createInstance (context.sampleRate, context.blockSize, error);
    auto restored = context.host.createInstance (context.sampleRate, context.blockSize, error);
    if (saved == nullptr || restored == nullptr)
        return { false, "cannot create two instances: " + error };

    for (const auto& name : expectedParameterNames())
        if (findHostParameter (*saved, name) == nullptr)
            return { false, "no parameter \"" + name + "\"" };

    saved->prepareToPlay (context.sampleRate, context.blockSize);
    std::vector<float> targets;
    for (int i = 0; i < expectedParameterNames().size(); ++i)
    {
        auto* parameter = findHostParameter (*saved, expectedParameterNames()[i]);
        targets.push_back (valueAwayFromDefault (*parameter, i));
        parameter->setValueNotifyingHost (targets.back());
    }
    playOneBlock (*saved, context.blockSize);

    const auto savedValues = valuesOf (*saved);
    MemoryBlock state;
    saved->getStateInformation (state);
    saved->releaseResources();

    restored->setStateInformation (state.getData(), (int) state.getSize());
    restored->prepareToPlay (context.sampleRate, context.blockSize);
    playOneBlock (*restored, context.blockSize);
    const auto restoredValues = valuesOf (*restored);
    restored->releaseResources();

    StringArray problems, restoredText;
    for (size_t i = 0; i < targets.size(); ++i)
    {
        const auto& name = expectedParameterNames()[(int) i];
        auto* parameter = findHostParameter (*restored, name);
        restoredText.add (name + " " + parameter->getText (restoredValues[i], 32));

        if (std::abs (savedValues[i] - targets[i]) > 1.0e-4f)
            problems.add (name + " did not take " + String (targets[i]) + " (reads " + String (savedValues[i]) + ")");
        else if (std::abs (restoredValues[i] - savedValues[i]) > 1.0e-4f)
            problems.add (name + " came back as " + String (restoredValues[i]) + ", saved " + String (savedValues[i]));
    }

    return { problems.isEmpty(), String (state.getSize()) + " bytes; "
                                 + (problems.isEmpty() ? "restored " + restoredText.joinIntoString (", ")
                                                       : problems.joinIntoString ("; ")) };
}
} // namespace krel
