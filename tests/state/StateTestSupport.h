#pragma once

#include "plugin/KrelAudioProcessor.h"
#include "state/Settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace krel
{
namespace StateTest
{
    inline std::unique_ptr<KrelAudioProcessor> makeProcessor()
    {
        return std::make_unique<KrelAudioProcessor>();
    }

    inline float valueOf (KrelAudioProcessor& p, const char* id)
    {
        return p.apvts.getRawParameterValue (id)->load();
    }

    // A host-notified change, as automation or a control makes it.
    inline void setValue (KrelAudioProcessor& p, const char* id, float value)
    {
        auto* parameter = p.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    inline std::map<std::string, float> allValues (KrelAudioProcessor& p)
    {
        std::map<std::string, float> values;
        for (auto* id : ParamIDs::all)
            values[id] = valueOf (p, id);
        return values;
    }

    // Every parameter away from its default (and bypass and delta on).
    inline const std::map<std::string, float>& changedValues()
    {
        static const std::map<std::string, float> values {
            { ParamIDs::ceiling, -6.5f }, { ParamIDs::mode, 2.0f }, { ParamIDs::softness, 25.0f },
            { ParamIDs::gain, 3.5f }, { ParamIDs::quality, 5.0f }, { ParamIDs::renderQuality, 3.0f },
            { ParamIDs::phase, 1.0f }, { ParamIDs::delta, 1.0f }, { ParamIDs::bypass, 1.0f } };
        return values;
    }

    inline const std::map<std::string, float>& defaultValues()
    {
        static const std::map<std::string, float> values {
            { ParamIDs::ceiling, 0.0f }, { ParamIDs::mode, 0.0f }, { ParamIDs::softness, 50.0f },
            { ParamIDs::gain, 0.0f }, { ParamIDs::quality, 2.0f }, { ParamIDs::renderQuality, 0.0f },
            { ParamIDs::phase, 0.0f }, { ParamIDs::delta, 0.0f }, { ParamIDs::bypass, 0.0f } };
        return values;
    }

    inline void setValues (KrelAudioProcessor& p, const std::map<std::string, float>& values)
    {
        for (const auto& [id, value] : values)
            setValue (p, id.c_str(), value);
    }

    inline juce::MemoryBlock stateOf (KrelAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    inline void restore (KrelAudioProcessor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    // The framework's binary framing around any text: magic, length, text, zero byte.
    inline juce::MemoryBlock wrap (const juce::String& xmlText)
    {
        juce::MemoryBlock block;
        {
            juce::MemoryOutputStream out (block, false);
            out.writeInt (0x21324356);
            out.writeInt ((int) xmlText.getNumBytesAsUTF8());
            out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
            out.writeByte (0);
        }
        return block;
    }

    inline juce::String textOf (const juce::MemoryBlock& state)
    {
        return juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8, (int) state.getSize() - 9);
    }

    // <KREL ...rootAttributes><PARAM id=".." value=".."/>...</KREL> with the given values as text.
    inline juce::String stateXml (std::initializer_list<std::pair<const char*, const char*>> params,
                                  const juce::String& rootAttributes = {},
                                  const juce::String& rootName = "KREL")
    {
        juce::String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + rootName;
        if (rootAttributes.isNotEmpty())
            xml << " " << rootAttributes;
        xml << ">";
        for (const auto& [id, value] : params)
            xml << "<PARAM id=\"" << id << "\" value=\"" << value << "\"/>";
        return xml + "</" + rootName + ">";
    }

    // What an instance shows to the outside; equal before and after means nothing changed.
    struct Snapshot
    {
        juce::MemoryBlock state;
        std::map<std::string, float> values;
        int slot;
        bool slotA, slotB, canUndo, canRedo;

        explicit Snapshot (KrelAudioProcessor& p)
            : state (stateOf (p)), values (allValues (p)), slot (p.getState().getABSlots().getCurrent()),
              slotA (p.getState().getABSlots().isStored (0)), slotB (p.getState().getABSlots().isStored (1)),
              canUndo (p.undoManager.canUndo()), canRedo (p.undoManager.canRedo())
        {}

        bool operator== (const Snapshot& o) const
        {
            return state == o.state && values == o.values && slot == o.slot && slotA == o.slotA
                   && slotB == o.slotB && canUndo == o.canUndo && canRedo == o.canRedo;
        }
    };

    // An instance with something in every place a restore or load could disturb: changed values,
    // a preset name, both slots stored with B live, and a step to undo.
    inline void makeBusy (KrelAudioProcessor& p)
    {
        setValues (p, changedValues());
        p.apvts.state.setProperty ("presetName", "Busy", nullptr);
        p.getState().getABSlots().select (1);
        p.getState().getABSlots().select (0);
        p.getState().getABSlots().select (1);
        p.undoManager.beginNewTransaction();
        setValue (p, ParamIDs::gain, -3.0f);
        p.apvts.copyState();    // records the change for undo now
    }

    // Points HOME at a fresh folder for the test's lifetime, so the documents and application-data
    // folders are the test's own, and the settings are read from there again.
    class ScopedTemporaryHome
    {
    public:
        ScopedTemporaryHome()
            : folder (juce::File::createTempFile ("home"))
        {
            folder.createDirectory();
            if (const char* old = std::getenv ("HOME"))
                previousHome = old;
            ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
            forgetCachedSettings();
        }

        ~ScopedTemporaryHome()
        {
            if (previousHome)
                ::setenv ("HOME", previousHome->c_str(), 1);
            else
                ::unsetenv ("HOME");
            forgetCachedSettings();
            folder.deleteRecursively();
        }

        const juce::File& path() const { return folder; }

    private:
        juce::File folder;
        std::optional<std::string> previousHome;
    };

    // Sets or removes an environment variable for the test's lifetime.
    class ScopedEnvironmentVariable
    {
    public:
        ScopedEnvironmentVariable (const char* variableName, const char* value) : name (variableName)
        {
            if (const char* old = std::getenv (name))
                previous = old;
            if (value != nullptr)
                ::setenv (name, value, 1);
            else
                ::unsetenv (name);
        }

        ~ScopedEnvironmentVariable()
        {
            if (previous)
                ::setenv (name, previous->c_str(), 1);
            else
                ::unsetenv (name);
        }

    private:
        const char* name;
        std::optional<std::string> previous;
    };
}
} // namespace krel
