// Feeds arbitrary bytes to setStateInformation, as a damaged or hostile project would.
#include "FuzzedInstance.h"

#include "state/StateBinary.h"
#include "state/StateTree.h"

#include <cstddef>
#include <cstdint>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace krel;

    auto& instance = fuzzedInstance();
    auto& processor = instance.get();
    const auto before = instance.snapshot();

    const int sizeInBytes = (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max());
    processor.setStateInformation (data, sizeInBytes);

    // Whether the data was acceptable, judged by the same reading steps without an instance.
    bool acceptable = false;
    if (const auto xml = StateBinary::readXml (data, sizeInBytes))
        acceptable = StateTree::fromRootElement (*xml).isValid();

    if (! acceptable)
    {
        instance.requireUnchanged (before);
        return 0;
    }

    instance.requireParametersValid();
    const auto& slots = processor.getState().getABSlots();
    if (slots.getCurrent() != 0 || slots.isStored (0) || slots.isStored (1)
        || processor.undoManager.canUndo() || processor.undoManager.canRedo())
        FuzzedInstance::fail ("an accepted state did not reset A/B and the undo history");

    // Whatever was accepted must be written and read back again.
    juce::MemoryBlock written;
    processor.getStateInformation (written);
    if (StateBinary::readXml (written.getData(), (int) written.getSize()) == nullptr)
        FuzzedInstance::fail ("a restored state could not be read back");

    instance.reset();
    return 0;
}
