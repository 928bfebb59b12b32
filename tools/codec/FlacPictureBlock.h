#pragma once

#include "LossyCodec.h"

namespace krel
{
// The body of a FLAC PICTURE metadata block for a front cover: what a FLAC file holds as a block and
// what an Ogg file holds, base64-coded, as its METADATA_BLOCK_PICTURE comment.
class FlacPictureBlock
{
public:
    static juce::MemoryBlock bodyOf (const CoverArt& cover);
};
} // namespace krel
