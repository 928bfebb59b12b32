#pragma once

#include "RenderOptions.h"

#include <juce_core/juce_core.h>

namespace krel
{
// A short fingerprint of everything that decides what a batch writes for a file (the plug-in's
// settings, drive or loudness target, output type, bits, dither, codecs, the audio stream taken,
// krel-render's version),
// and nothing that does not (-j, the block size, --json, the log, the shard). A log's record with
// the same key was written by the same settings.
struct SettingsKey
{
    static juce::String of (const RenderOptions& options);

    // The key with something added that also decides the output (an album's members).
    static juce::String extended (const juce::String& key, const juce::String& more);
};

// What a resumed batch compares to tell an input unchanged: its size and modification time.
struct FileStamp
{
    juce::int64 size = -1;
    juce::int64 modifiedNs = -1;

    static FileStamp of (const juce::File& file);   // -1s for a file that cannot be read
    bool operator== (const FileStamp& other) const   { return size == other.size && modifiedNs == other.modifiedNs; }
};
} // namespace krel
