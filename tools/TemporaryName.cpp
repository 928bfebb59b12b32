/*
 * Builds and parses hidden temporary names of the form ".stem_temp-host-process-random.ext".
 * beside composes such a name, writerOf reads the host and process back out of one, and thisHost
 * gives the eight-hex-digit tag that both sides compare.
 */
#include "TemporaryName.h"

#include <random>
#include <unistd.h>

namespace krel
{
using namespace juce;

namespace
{
    const String marker ("_temp-");

    String hexOf (uint32 value)
    {
        // Padding keeps a fixed width of eight digits, which isHexOfEight requires: 0x1a2b becomes
        // "00001a2b".
        return String::toHexString ((int) value).paddedLeft ('0', 8);
    }

    bool isHexOfEight (const String& s)
    {
        return s.length() == 8 && s.containsOnly ("0123456789abcdef");
    }
}

String TemporaryName::thisHost()
{
    static const String host = []
    {
        char name[256] {};
        // Passing one byte less than the buffer keeps the zeroed last byte as a terminator. If
        // gethostname fails, the tag is the hash of an empty name.
        if (::gethostname (name, sizeof (name) - 1) != 0)
            name[0] = '\0';
        // FNV-1a: short and stable, and a host name may hold characters a file name should not.
        uint32 hash = 2166136261u;
        for (const char* c = name; *c != '\0'; ++c)
            hash = (hash ^ (uint8) *c) * 16777619u;
        return hexOf (hash);
    }();
    return host;
}

File TemporaryName::beside (const File& target)
{
    // Each thread has its own generator, seeded from random_device, so no lock is needed.
    thread_local std::mt19937 generator { std::random_device {}() };
    // Short enough that the hidden name fits where the target's does.
    const auto stem = target.getFileNameWithoutExtension().substring (0, 100);
    return target.getSiblingFile ("." + stem + marker + thisHost() + "-" + String ((int) ::getpid()) + "-"
                                  + hexOf ((uint32) generator()) + target.getFileExtension());
}

std::optional<TemporaryName::Writer> TemporaryName::writerOf (const String& fileName)
{
    // lastIndexOf lets a stem that itself contains "_temp-" still parse. The test at < 1 also
    // rejects a name without the marker, where at is -1.
    const int at = fileName.lastIndexOf (marker);
    if (! fileName.startsWithChar ('.') || at < 1)
        return std::nullopt;

    // <host>-<process>-<random>, then the target's extension, if it has one.
    auto rest = fileName.substring (at + marker.length());
    // Cuts the name at the first dot that follows the random part, which removes the extension.
    if (const int dot = rest.indexOfChar ('.'); dot >= 0)
        rest = rest.substring (0, dot);

    const auto parts = StringArray::fromTokens (rest, "-", "");
    // Allowing at most nine digits keeps getIntValue within an int: 4711 passes, while a ten-digit
    // process number is refused.
    if (parts.size() != 3 || ! isHexOfEight (parts[0]) || ! isHexOfEight (parts[2])
        || parts[1].isEmpty() || ! parts[1].containsOnly ("0123456789") || parts[1].length() > 9)
        return std::nullopt;

    const int processId = parts[1].getIntValue();
    if (processId <= 0)
        return std::nullopt;
    return Writer { parts[0], processId };
}
} // namespace krel
