#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace krel
{
// The small emblem of the editor's header, built from the SVG compiled into the plug-in.
// Empty when the text cannot be parsed; the caller then draws no emblem.
std::unique_ptr<juce::Drawable> loadEmblem();

// The same, from any SVG text (the embedded one goes through here too).
std::unique_ptr<juce::Drawable> loadEmblemFromSvg (const juce::String& svgText);
} // namespace krel
