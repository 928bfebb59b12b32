#pragma once

#include <juce_core/juce_core.h>

namespace krel
{
// Decodes a whole FLAC file with libFLAC and fails on the first fault: lost sync, a bad frame
// header or CRC, fewer or more samples than STREAMINFO gives, an MD5 signature that does not match
// (when the file has one). The framework's FLAC reader hides all of these: a damaged frame reads
// as silence and a cut file ends in it. Reads the file once; writes nothing.
class FlacIntegrityCheck
{
public:
    // Ok, or what is wrong and roughly where, in words for the user (without the file's name).
    // `framesDecoded` receives the frames (samples per channel) the file holds.
    static juce::Result check (const juce::File& file, juce::int64& framesDecoded);
};
} // namespace krel
