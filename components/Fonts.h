#pragma once

#include <juce_graphics/juce_graphics.h>

namespace krel
{
// The two font kinds of the interface, both in the system's default sans-serif typeface.
// Heights are logical pixels of the editor's canvas.
juce::Font plainFont (float height);
juce::Font boldFont (float height);
} // namespace krel
