/*
 * Sorts a stream by its first twelve bytes, read from position 0, and puts the stream back at
 * position 0 before returning, so the reader chosen next starts at the beginning.
 */
#include "InputFileKind.h"

#include <cstring>

namespace krel
{
InputFileKind inputFileKindOf (juce::InputStream& stream)
{
    char start[12] {};
    const bool read = stream.setPosition (0) && stream.read (start, 12) == 12;
    stream.setPosition (0);
    // A stream shorter than twelve bytes can still begin with the FLAC marker; the zeroed buffer
    // keeps a short read from matching anything else.
    if (! read)
        return std::memcmp (start, "fLaC", 4) == 0 ? InputFileKind::flac : InputFileKind::other;

    const auto is = [&start] (int at, const char* id) { return std::memcmp (start + at, id, 4) == 0; };
    if ((is (0, "RIFF") || is (0, "RF64") || is (0, "BW64") || is (0, "RIFX")) && is (8, "WAVE"))
        return InputFileKind::wav;
    if (is (0, "FORM") && (is (8, "AIFF") || is (8, "AIFC")))
        return InputFileKind::aiff;
    if (is (0, "fLaC"))
        return InputFileKind::flac;
    return InputFileKind::other;
}
} // namespace krel
