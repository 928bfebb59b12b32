#pragma once

#include "plugin/KrelAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace krel
{
// One processor shared by all inputs of a fuzzing run, kept in a known busy state: changed
// parameters, a preset name, both A/B slots stored with B live, and a step to undo. Inputs that
// are rejected must leave all of it exactly as it was; accepted ones must leave every parameter
// finite and inside its range.
class FuzzedInstance
{
public:
    FuzzedInstance()
    {
        processor = std::make_unique<KrelAudioProcessor>();
        setValue ("techo", -7.5f);
        setValue ("modo", 2.0f);
        setValue ("ganancia", 4.0f);
        setValue ("bypass", 1.0f);
        processor->apvts.state.setProperty ("presetName", "Baseline", nullptr);
        processor->getStateInformation (baselineState);
        makeBusy();
    }

    KrelAudioProcessor& get() { return *processor; }

    struct Snapshot
    {
        juce::MemoryBlock state;
        juce::String presetName;
        int slot = 0;
        bool slotA = false, slotB = false, canUndo = false, canRedo = false;

        bool operator== (const Snapshot& o) const
        {
            return state == o.state && presetName == o.presetName && slot == o.slot && slotA == o.slotA
                   && slotB == o.slotB && canUndo == o.canUndo && canRedo == o.canRedo;
        }
    };

    Snapshot snapshot()
    {
        Snapshot s;
        processor->getStateInformation (s.state);
        s.presetName = processor->getState().getPresetName();
        s.slot = processor->getState().getABSlots().getCurrent();
        s.slotA = processor->getState().getABSlots().isStored (0);
        s.slotB = processor->getState().getABSlots().isStored (1);
        s.canUndo = processor->undoManager.canUndo();
        s.canRedo = processor->undoManager.canRedo();
        return s;
    }

    void requireUnchanged (const Snapshot& before)
    {
        if (! (snapshot() == before))
            fail ("an instance that rejected the input changed");
    }

    void requireParametersValid()
    {
        for (auto* p : processor->getParameters())
        {
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
            if (parameter == nullptr)
                continue;

            const auto value = processor->apvts.getRawParameterValue (parameter->paramID)->load();
            const auto& range = parameter->getNormalisableRange();
            if (! std::isfinite (value) || value < range.start || value > range.end)
                fail ("a parameter left its range");
        }
    }

    // After an accepted input: back to the busy baseline for the next one.
    void reset()
    {
        processor->setStateInformation (baselineState.getData(), (int) baselineState.getSize());
        makeBusy();
    }

    static void fail (const char* what)
    {
        std::fprintf (stderr, "FUZZ CHECK FAILED: %s\n", what);
        std::abort();
    }

private:
    std::unique_ptr<KrelAudioProcessor> processor;
    juce::MemoryBlock baselineState;

    void setValue (const char* id, float value)
    {
        auto* parameter = processor->apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    void makeBusy()
    {
        processor->getState().getABSlots().select (1);
        processor->getState().getABSlots().select (0);
        processor->getState().getABSlots().select (1);
        processor->undoManager.beginNewTransaction();
        setValue ("suavidad", 12.0f);
        processor->apvts.copyState();
        processor->undoManager.beginNewTransaction();
        setValue ("suavidad", 34.0f);
        processor->apvts.copyState();
        processor->undoManager.undo();      // something to redo as well
    }
};

// The framework's message manager on the fuzzer's thread, which thereby is the message thread.
// Neither is ever destroyed: at exit the framework's own statics go first, and shutting it down
// after them frees its list of objects deleted at shutdown twice.
inline FuzzedInstance& fuzzedInstance()
{
    static auto* framework = new juce::ScopedJuceInitialiser_GUI();
    static auto* instance = new FuzzedInstance();
    juce::ignoreUnused (framework);
    return *instance;
}
} // namespace krel
