#include "KrelState.h"

#include "FactoryPresets.h"
#include "PresetFile.h"
#include "StateTree.h"

#include <limits>

namespace krel
{
using namespace juce;

namespace
{
    // The first child whose id is the parameter's, as the parameter tree itself would find it.
    ValueTree findParameterChild (const ValueTree& tree, const String& parameterID)
    {
        for (const auto& child : tree)
            if (child.getProperty (StateTree::paramId).toString() == parameterID)
                return child;
        return {};
    }

    // Writes to a temporary file that then replaces the target, so an existing file is replaced
    // whole or not at all. The framework's XmlElement::writeTo does the same but ignores a short
    // write (a full disk), and would then replace a good file with a truncated one; the
    // temporary file's size is checked before it replaces anything.
    bool writeWholeOrNothing (const File& target, const String& text)
    {
        const auto numBytes = text.getNumBytesAsUTF8();
        TemporaryFile temporary (target);

        {
            FileOutputStream out (temporary.getFile());
            if (! out.openedOk())
                return false;

            out.write (text.toRawUTF8(), numBytes);
            out.flush();
            if (out.getStatus().failed())
                return false;
        }

        return temporary.getFile().getSize() == (int64) numBytes
               && temporary.overwriteTargetFileWithTemporary();
    }

    // A double from a file may lie beyond what a float holds.
    float toFloat (double value) noexcept
    {
        constexpr double largest = std::numeric_limits<float>::max();
        return (float) jlimit (-largest, largest, value);
    }
}

bool KrelState::loadPresetFile (const File& file)
{
    const auto xml = PresetFile::readXml (file);
    if (xml == nullptr)
        return false;

    auto tree = StateTree::fromRootElement (*xml);
    if (! tree.isValid())
        return false;

    tree = sanitiseState (migrateState (tree));

    beginUndoStep();

    // Only the values are taken, and never onto the live tree: slots, history, exempt parameters
    // and the file's other content stay out of it.
    for (auto* p : parameterList())
    {
        auto* parameter = dynamic_cast<RangedAudioParameter*> (p);
        if (parameter == nullptr || isExemptFromPresets (parameter->paramID))
            continue;

        const auto child = findParameterChild (tree, parameter->paramID);
        const auto normalised = child.isValid()
                                    ? parameter->convertTo0to1 (toFloat ((double) child.getProperty (StateTree::paramValue, 0.0)))
                                    : parameter->getDefaultValue();
        parameter->setValueNotifyingHost (normalised);
    }

    apvts.state.setProperty (StateTree::presetName, file.getFileNameWithoutExtension(), nullptr);
    flushParameterChangesForUndo();
    return true;
}

bool KrelState::savePresetFile (const File& file)
{
    const auto name = file.getFileNameWithoutExtension();

    auto copy = apvts.copyState();
    copy.setProperty (StateTree::stateVersion, StateTree::currentVersion, nullptr);
    copy.setProperty (StateTree::presetName, name, nullptr);

    const auto xml = copy.createXml();
    if (xml == nullptr)
        return false;

    file.getParentDirectory().createDirectory();

    if (! writeWholeOrNothing (file, xml->toString()))
        return false;

    apvts.state.setProperty (StateTree::presetName, name, nullptr);
    return true;
}
} // namespace krel
