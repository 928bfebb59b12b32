/*
 * Maps the four lossy codecs to their names, extensions, default bitrates and accepted ranges. It
 * uses those tables to check a bitrate and to parse a list such as "mp3:320,opus" into CodecChoice
 * values. fromName and fromExtension search by looping over nameOf and extensionOf with explicit
 * codec lists, so a new codec needs every switch and both lists extended. parseList fills in
 * defaults, checks each choice as stereo, rejects duplicates and writes its output only when every
 * item passes.
 */
#include "LossyCodec.h"

#include <algorithm>

namespace krel
{
namespace LossyCodecs
{
juce::String nameOf (LossyCodec codec)
{
    switch (codec)
    {
        case LossyCodec::mp3:    return "mp3";
        case LossyCodec::aac:    return "aac";
        case LossyCodec::opus:   return "opus";
        case LossyCodec::vorbis: return "vorbis";
    }
    return {};
}

std::optional<LossyCodec> fromName (const juce::String& name)
{
    // Trimmed and lowercased, so " MP3 " and "Mp3" both give mp3. The aliases "ogg" and "m4a" are
    // tried only after the canonical names.
    const auto n = name.trim().toLowerCase();
    for (auto codec : { LossyCodec::mp3, LossyCodec::aac, LossyCodec::opus, LossyCodec::vorbis })
        if (n == nameOf (codec))
            return codec;
    if (n == "ogg")
        return LossyCodec::vorbis;
    if (n == "m4a")
        return LossyCodec::aac;
    return std::nullopt;
}

std::optional<LossyCodec> fromExtension (const juce::File& file)
{
    // getFileExtension includes the dot, matching extensionOf's ".mp3". A file without an
    // extension gives an empty string and no codec.
    const auto extension = file.getFileExtension().toLowerCase();
    for (auto codec : { LossyCodec::mp3, LossyCodec::aac, LossyCodec::opus, LossyCodec::vorbis })
        if (extension == extensionOf (codec))
            return codec;
    return std::nullopt;
}

juce::String extensionOf (LossyCodec codec)
{
    switch (codec)
    {
        case LossyCodec::mp3:    return ".mp3";
        case LossyCodec::aac:    return ".m4a";
        case LossyCodec::opus:   return ".opus";
        case LossyCodec::vorbis: return ".ogg";
    }
    return {};
}

int defaultBitrateKbps (LossyCodec codec)
{
    switch (codec)
    {
        case LossyCodec::mp3:    return 320;
        case LossyCodec::aac:    return 256;
        case LossyCodec::opus:   return 160;
        case LossyCodec::vorbis: return 192;
    }
    return 0;
}

juce::Range<int> bitrateRangeKbps (LossyCodec codec)
{
    // Measured with this FFmpeg: libvorbis refuses 44 and 510 kbit/s for stereo at 44.1 and 48 kHz;
    // libopus takes 0.5..512 but 6 and 510 are the codec's own limits for stereo.
    switch (codec)
    {
        case LossyCodec::mp3:    return { 32, 320 };
        case LossyCodec::aac:    return { 32, 512 };
        case LossyCodec::opus:   return { 6, 510 };
        case LossyCodec::vorbis: return { 45, 500 };
    }
    return {};
}

const std::vector<int>& mp3BitratesKbps()
{
    static const std::vector<int> rates { 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
    return rates;
}

int bitrateOf (const CodecChoice& choice)
{
    // Any non-positive value falls back to the default: {opus, 0} gives 160.
    return choice.bitrateKbps > 0 ? choice.bitrateKbps : defaultBitrateKbps (choice.codec);
}

namespace
{
    juce::String prettyName (LossyCodec codec)
    {
        switch (codec)
        {
            case LossyCodec::mp3:    return "MP3";
            case LossyCodec::aac:    return "AAC";
            case LossyCodec::opus:   return "Opus";
            case LossyCodec::vorbis: return "Vorbis";
        }
        return {};
    }
}

juce::Result checkBitrate (const CodecChoice& choice, int numChannels)
{
    const int kbps = bitrateOf (choice);
    auto range = bitrateRangeKbps (choice.codec);
    // In mono the Opus upper bound drops from 510 to 256. Other codecs keep their stereo range
    // whatever the channel count.
    if (choice.codec == LossyCodec::opus && numChannels == 1)
        range = range.withEnd (256);
    const auto refused = prettyName (choice.codec) + " does not take " + juce::String (kbps) + " kbit/s";

    // Both ends are inclusive. Vorbis at 45 passes, while 44 fails with "Vorbis does not take 44
    // kbit/s (45..500 kbit/s)".
    if (kbps < range.getStart() || kbps > range.getEnd())
        return juce::Result::fail (refused + " (" + juce::String (range.getStart()) + ".." + juce::String (range.getEnd())
                                   + (numChannels == 1 ? " kbit/s in mono)" : " kbit/s)"));
    if (choice.codec == LossyCodec::mp3)
    {
        const auto& rates = mp3BitratesKbps();
        // Being inside the range is not enough for MP3. For example, 150 lies within 32..320 but
        // is not in the table, so it fails with the list of allowed rates.
        if (std::find (rates.begin(), rates.end(), kbps) == rates.end())
        {
            juce::StringArray list;
            for (int r : rates)
                list.add (juce::String (r));
            return juce::Result::fail (refused + " (one of " + list.joinIntoString (", ") + " kbit/s)");
        }
    }
    return juce::Result::ok();
}

juce::Result parseList (const juce::String& text, std::vector<CodecChoice>& choices)
{
    juce::StringArray items;
    // Every comma splits, so "mp3,,aac" yields an empty middle item, which is caught below. Wholly
    // blank text is caught first with its own message.
    items.addTokens (text, ",", {});
    if (text.trim().isEmpty())
        return juce::Result::fail ("no codec given (e.g. \"mp3:320,aac:256,opus\")");

    std::vector<CodecChoice> parsed;
    for (const auto& rawItem : items)
    {
        const auto item = rawItem.trim();
        const auto quoted = "\"" + item + "\"";
        if (item.isEmpty())
            return juce::Result::fail ("an empty item in \"" + text + "\"");

        // Without a colon the whole item is the name, so "opus" reads no bitrate.
        const auto name = item.upToFirstOccurrenceOf (":", false, false).trim();
        const auto codec = fromName (name);
        if (! codec)
            return juce::Result::fail ("unknown codec in " + quoted + " (mp3, aac, opus or vorbis)");

        CodecChoice choice { *codec, 0 };
        if (item.containsChar (':'))
        {
            const auto number = item.fromFirstOccurrenceOf (":", false, false).trim();
            // Digits only rules out signs and decimals, and six digits at most keeps getIntValue
            // far from overflow. "mp3:0" passes here and becomes the default below.
            if (number.isEmpty() || ! number.containsOnly ("0123456789") || number.length() > 6)
                return juce::Result::fail ("the bitrate in " + quoted + " is not a whole number of kbit/s");
            choice.bitrateKbps = number.getIntValue();
        }
        // The default is stored explicitly, so "mp3" and "mp3:320" compare equal and are reported
        // as given twice.
        choice.bitrateKbps = bitrateOf (choice);

        // Checked as stereo, so the mono Opus limit is not applied here: "opus:400" is accepted
        // even though checkBitrate refuses it for one channel.
        const auto accepted = checkBitrate (choice, 2);
        if (accepted.failed())
            return juce::Result::fail (quoted + ": " + accepted.getErrorMessage());
        if (std::find (parsed.begin(), parsed.end(), choice) != parsed.end())
            return juce::Result::fail (quoted + " is given twice");
        parsed.push_back (choice);
    }
    // The caller's vector changes only here, after every item has passed.
    choices = std::move (parsed);
    return juce::Result::ok();
}

juce::String describe (const CodecChoice& choice)
{
    // Goes through bitrateOf, so a choice holding 0 shows its default.
    return prettyName (choice.codec) + " " + juce::String (bitrateOf (choice)) + " kbit/s";
}
}

bool AudioTags::isEmpty() const
{
    // The cover counts as empty only when it has no bytes, whatever its MIME type or size fields
    // say.
    return title.isEmpty() && artist.isEmpty() && album.isEmpty() && track.isEmpty() && date.isEmpty() && genre.isEmpty()
           && comment.isEmpty() && cover.isEmpty();
}
} // namespace krel
