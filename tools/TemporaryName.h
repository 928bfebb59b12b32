#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace krel
{
// The hidden name of a temporary beside its target: ".mix_temp-1a2b3c4d-4711-5e6f7a8b.wav" for
// mix.wav, naming the machine (a hash of its host name) and the process that writes it, then a
// random part. So a later run can tell a temporary whose process is gone (killed beyond any
// handler, or its machine restarted) from one still being written, even in a folder that several
// machines share.
class TemporaryName
{
public:
    static juce::File beside (const juce::File& target);

    struct Writer
    {
        juce::String host;   // as thisHost() gives it
        int processId = 0;
    };

    // Who writes a temporary of that name; nothing for a name not made by beside().
    static std::optional<Writer> writerOf (const juce::String& fileName);

    // This machine's tag in the names.
    static juce::String thisHost();
};
} // namespace krel
