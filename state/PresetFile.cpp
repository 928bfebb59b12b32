#include "PresetFile.h"

#include "UntrustedXml.h"

namespace krel
{
using namespace juce;

namespace PresetFile
{
std::unique_ptr<XmlElement> readXml (const File& file)
{
    if (! file.existsAsFile() || file.getSize() > (int64) UntrustedXml::maxBytes)
        return nullptr;

    FileInputStream in (file);
    if (! in.openedOk())
        return nullptr;

    // The size check above cannot see what devices and growing files deliver: read one byte
    // beyond the limit to notice them.
    MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, (ssize_t) UntrustedXml::maxBytes + 1);
    if (bytes.getSize() > UntrustedXml::maxBytes)
        return nullptr;

    return UntrustedXml::parse (UntrustedXml::decodeFileText (bytes.getData(), bytes.getSize()));
}

// The framework's XmlElement::writeTo also writes through a temporary file but ignores a short
// write (a full disk), and would then replace a good file with a truncated one; the temporary
// file's size is checked before it replaces anything.
bool writeText (const File& target, const String& text)
{
    const auto numBytes = text.getNumBytesAsUTF8();
    TemporaryFile temporary (target);

    {
        FileOutputStream out (temporary.getFile());
        if (! out.openedOk())
            return false;

        out.write (text.toRawUTF8(), numBytes);
        out.flush();
        if (out.getStatus().failed())
            return false;
    }

    return temporary.getFile().getSize() == (int64) numBytes
           && temporary.overwriteTargetFileWithTemporary();
}
}
} // namespace krel
