#pragma once

#include "codec/LossyCodec.h"

namespace krel
{
// Adds the tags to a complete AIFF file as an "ID3 " chunk after its sound (the framework's AIFF
// writer has no chunk for album, track or cover), and grows the FORM size to match. Readers that
// know the chunk (FFmpeg and the players built on it, most taggers) take title, artist, album,
// track, date, genre, comment and cover from it.
class AiffTagChunk
{
public:
    // writeError: the system's reason when a write fails.
    static bool appendTo (const juce::File& aiff, const AudioTags& tags, int& writeError);
};
} // namespace krel
