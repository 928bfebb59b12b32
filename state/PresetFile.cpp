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
}
} // namespace krel
