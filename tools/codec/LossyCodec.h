#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace krel
{
// The lossy formats krel-render writes, and the names, extensions and bitrates a user gives for them.
// Pure functions over constant tables: any thread, no shared state.
enum class LossyCodec { mp3, aac, opus, vorbis };

struct CodecChoice
{
    LossyCodec codec = LossyCodec::mp3;
    int bitrateKbps = 0;   // kbit/s for all channels together; 0 takes the codec's default

    bool operator== (const CodecChoice& other) const { return codec == other.codec && bitrateKbps == other.bitrateKbps; }
};

namespace LossyCodecs
{
    juce::String nameOf (LossyCodec);                               // "mp3", "aac", "opus", "vorbis"
    std::optional<LossyCodec> fromName (const juce::String&);       // case-insensitive; "ogg" is vorbis, "m4a" is aac
    std::optional<LossyCodec> fromExtension (const juce::File&);    // .mp3 .m4a .opus .ogg, any case
    juce::String extensionOf (LossyCodec);                          // ".mp3" ".m4a" ".opus" ".ogg"
    int defaultBitrateKbps (LossyCodec);                            // mp3 320, aac 256, opus 160, vorbis 192
    // What we accept, as this FFmpeg's encoders take it for stereo at 44.1 and 48 kHz. MP3 also needs one of
    // the MPEG-1 Layer III rates (mp3BitratesKbps): LAME would round any other value silently.
    juce::Range<int> bitrateRangeKbps (LossyCodec);                 // inclusive both ends
    const std::vector<int>& mp3BitratesKbps();

    // The choice's bitrate (its default when 0).
    int bitrateOf (const CodecChoice&);
    // Whether the bitrate is one we accept for this codec and channel count (Opus takes at most
    // 256 kbit/s a channel); the failure names the codec and the bitrate.
    juce::Result checkBitrate (const CodecChoice&, int numChannels);

    // "mp3:320,aac:256,opus": a missing bitrate is the default. Fails with a message naming the bad item;
    // the same codec at the same bitrate twice is an error too. `choices` is only set on success.
    juce::Result parseList (const juce::String& text, std::vector<CodecChoice>& choices);
    juce::String describe (const CodecChoice&);                     // "MP3 320 kbit/s", "Opus 160 kbit/s"
}

// A picture carried with the tags: the file's bytes as they were (PNG, JPEG...).
struct CoverArt
{
    juce::MemoryBlock data;
    juce::String mimeType;     // "image/png", "image/jpeg"
    int width = 0, height = 0; // 0 where unknown
    bool isEmpty() const   { return data.isEmpty(); }
};

// Tags carried from an input to an output; any may be empty. `track` is as given ("3" or "3/12").
struct AudioTags
{
    juce::String title, artist, album, track, date, genre, comment;
    CoverArt cover;
    bool isEmpty() const;
};
} // namespace krel
