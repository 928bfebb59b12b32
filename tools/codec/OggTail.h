#pragma once

#include <juce_core/juce_core.h>

namespace krel
{
// FFmpeg's Ogg demuxer ends quietly at a page cut short, so a file cut mid-page decodes as if whole.
// A complete Ogg stream ends with a whole page flagged as its last (end of stream): this checks the
// file's final page for that. Reads the stream's last 64 KiB; one thread at a time, as the stream.
namespace ogg_tail
{
juce::Result check (juce::InputStream& stream);
}
} // namespace krel
