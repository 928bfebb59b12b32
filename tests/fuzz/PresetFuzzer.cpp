// Feeds arbitrary bytes to loadPresetFile through a file, as a damaged or hostile preset would.
#include "FuzzedInstance.h"

#include "state/PresetFile.h"
#include "state/StateTree.h"

#include <cstddef>
#include <cstdint>

namespace krel
{
namespace
{
    // One temporary preset file, created on first use and reused, so every input overwrites the
    // same file rather than making a new one.
    const juce::File& presetFile()
    {
        static const juce::File file = juce::File::createTempFile (".krpreset");
        return file;
    }
}

} // namespace krel

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace krel;

    auto& instance = fuzzedInstance();
    auto& processor = instance.get();

    const auto& file = presetFile();
    // Without the input on disk, the result of loadPresetFile could not be judged, so a failed
    // write aborts the run.
    if (! file.replaceWithData (data, size))
        FuzzedInstance::fail ("the fuzz input could not be written to a file");

    // Taken before loading, so that a rejected file can be shown to have left the instance exactly
    // as it was.
    const auto before = instance.snapshot();
    const bool loaded = processor.getState().loadPresetFile (file);

    bool acceptable = false;
    // Acceptance is worked out apart from the processor, through the same reader and validity
    // check; loadPresetFile must agree either way.
    if (const auto xml = PresetFile::readXml (file))
        acceptable = StateTree::fromRootElement (*xml).isValid();

    if (loaded != acceptable)
        FuzzedInstance::fail ("loadPresetFile disagrees with the preset reader");

    if (! loaded)
    {
        instance.requireUnchanged (before);
        return 0;
    }

    instance.requireParametersValid();
    // A loaded preset must take the temporary file's name without its extension.
    if (processor.getState().getPresetName() != file.getFileNameWithoutExtension())
        FuzzedInstance::fail ("a loaded preset did not take the file's name");
    const auto& slots = processor.getState().getABSlots();
    if (slots.getCurrent() != before.slot || slots.isStored (0) != before.slotA
        || slots.isStored (1) != before.slotB)
        FuzzedInstance::fail ("a loaded preset touched the A/B slots");

    // Only accepted inputs need a reset: rejected ones were just shown to be unchanged.
    instance.reset();
    return 0;
}
