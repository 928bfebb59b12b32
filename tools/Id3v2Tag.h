#pragma once

#include "codec/LossyCodec.h"

namespace krel
{
// An ID3v2.4 tag (text in UTF-8) holding title, artist, album, track, date, genre, comment and the
// front cover: what an AIFF file carries in its "ID3 " chunk.
class Id3v2Tag
{
public:
    static juce::MemoryBlock of (const AudioTags& tags);
};
} // namespace krel
