/*
 * Opens the finished file for writing, appends an ID3 chunk holding the serialised tag at its end,
 * padded to even length, then rewrites the FORM size at byte 4 to cover it. Only the first system
 * error is kept in writeError.
 */
#include "AiffTagChunk.h"

#include "CheckedFileStream.h"
#include "Id3v2Tag.h"

#include <cerrno>
#include <fcntl.h>

namespace krel
{
bool AiffTagChunk::appendTo (const juce::File& aiff, const AudioTags& tags, int& writeError)
{
    const auto tag = Id3v2Tag::of (tags);
    const auto end = aiff.getSize();
    const int descriptor = ::open (aiff.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0 && writeError == 0)
        writeError = errno;

    CheckedFileStream stream (descriptor, writeError);
    const bool padded = tag.getSize() % 2 != 0;   // chunks start on even offsets
    // The old FORM size is end − 8, then the chunk header, body and pad are added: end 1000 with a
    // 101-byte tag gives 992 + 8 + 101 + 1 = 1102.
    const auto formSize = end - 8 + 8 + (juce::int64) tag.getSize() + (padded ? 1 : 0);
    bool written = stream.setPosition (end)
                   && stream.write ("ID3 ", 4)
                   && stream.writeIntBigEndian ((int) tag.getSize())
                   && stream.write (tag.getData(), tag.getSize())
                   && (! padded || stream.writeByte (0))
                   && stream.setPosition (4)
                   && stream.writeIntBigEndian ((int) formSize);
    // Close runs even after a failed write, and both must succeed for true.
    return stream.close() && written;
}
} // namespace krel
