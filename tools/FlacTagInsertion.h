#pragma once

#include "codec/LossyCodec.h"

namespace krel
{
// Copies a complete FLAC file with the tags as its Vorbis comments (TITLE, ARTIST, ALBUM,
// TRACKNUMBER, DATE, GENRE, COMMENT) and the cover as a PICTURE block, in place of any it had; the
// framework's FLAC writer writes neither. Frames are copied as they are, a block at a time.
class FlacTagInsertion
{
public:
    // False when the source is not a FLAC file as the writer makes them or a read or write fails
    // (the stream keeps the system's reason).
    static bool copy (const juce::File& source, juce::OutputStream& destination, const AudioTags& tags);
};
} // namespace krel
