#pragma once

#include <juce_core/juce_core.h>

namespace krel
{
// What a file is by its first bytes, whatever its name says: a renderer reads what a file holds,
// so a FLAC named .wav and a WAV named .mp3 are read alike.
enum class InputFileKind
{
    wav,     // RIFF, RF64 or BW64 ... WAVE (and RIFX, which the WAV scan names and refuses)
    aiff,    // FORM ... AIFF or AIFC
    flac,    // fLaC
    other    // for FFmpeg to recognise, or not
};

InputFileKind inputFileKindOf (juce::InputStream& stream);
} // namespace krel
