/*
 * Builds a settings fingerprint by writing each option that decides the output as a "name=value"
 * line and hashing the text. Also reads an input's size and modification time, for resuming.
 */
#include "SettingsKey.h"

#include <map>
#include <sys/stat.h>

namespace krel
{
using namespace juce;

namespace
{
    String hashOf (const String& text)
    {
        // FNV-1a, 64 bits: stable across runs and machines.
        uint64 hash = 14695981039346656037ull;
        // Hashes the string's UTF-8 bytes one at a time.
        for (auto c = text.toRawUTF8(); *c != '\0'; ++c)
            hash = (hash ^ (uint8) *c) * 1099511628211ull;
        // Padded with leading zeros so every key is exactly 16 hex digits.
        return String::toHexString ((int64) hash).paddedLeft ('0', 16);
    }

    String describe (const CodecChoice& choice)
    {
        return LossyCodecs::nameOf (choice.codec) + ":" + String (choice.bitrateKbps);
    }

    String describe (const std::optional<double>& value)
    {
        return value ? String (*value, 6) : String ("-");
    }
}

String SettingsKey::of (const RenderOptions& options)
{
    String text;
    // The version comes first, so a different krel-render version never treats another version's
    // outputs as finished.
    text << "krel-render " << JucePlugin_VersionString << "\n";

    // The order given does not matter, only the values: the last of a repeated option wins.
    std::map<String, float> parameters;
    // Parameters go into a sorted map before printing, so b=1 a=2 and a=2 b=1 give the same text,
    // and a repeated ID keeps its last value.
    for (const auto& p : options.parameters)
        parameters[p.parameterID] = p.value;
    for (const auto& [id, value] : parameters)
        text << id << "=" << String (value, 6) << "\n";

    text << "realtime=" << (int) options.realtime << "\n"
         << "bits=" << (int) options.sampleFormat << "\n"
         << "dither=" << (int) options.dither << "\n"
         << "drive=" << String (options.driveDb, 6) << "\n"
         << "target=" << describe (options.targetLufs) << "\n"
         << "album=" << (int) options.album << (int) options.albumPerFolder << "\n"
         << "plot=" << (int) options.plot << "\n"
         << "format=" << (int) options.outputType << "\n"
         << "bitrate=" << (options.bitrateKbps ? String (*options.bitrateKbps) : String ("-")) << "\n"
         << "codec-safe=" << (int) options.codecSafe << "\n"
         << "audio-stream=" << options.audioStream << "\n";
    // Codec checks and deliveries are printed in the order given, so their order does change the
    // key.
    for (const auto& check : options.codecChecks)
        text << "check=" << describe (check) << "\n";
    for (const auto& delivery : options.deliveries)
        text << "deliver=" << (int) delivery.type << (delivery.codec ? "," + describe (*delivery.codec) : String()) << "\n";
    return hashOf (text);
}

String SettingsKey::extended (const String& key, const String& more)
{
    // The newline keeps the base key and the addition apart in the hashed text.
    return hashOf (key + "\n" + more);
}

FileStamp FileStamp::of (const File& file)
{
    struct stat s {};
    // A failed stat leaves both fields at -1. The modification time is turned into nanoseconds:
    // e.g. 5 s and 7 ns becomes 5000000007.
    if (::stat (file.getFullPathName().toRawUTF8(), &s) != 0)
        return {};
    return { (int64) s.st_size, (int64) s.st_mtim.tv_sec * 1000000000 + (int64) s.st_mtim.tv_nsec };
}
} // namespace krel
