#pragma once

#include <juce_graphics/juce_graphics.h>

namespace krel
{
// The eight colours everything is painted with. The look is dark: a near-black blue-green ground,
// slightly lighter panels, light text, one blue for the ceiling, the cut and selection, one red for
// anything above 0 dBFS.
namespace Palette
{
    inline const juce::Colour background  { 0xFF0B1316u };  // also dark text on light or accent surfaces
    inline const juce::Colour lightText   { 0xFFE4EBECu };  // text, values, the curve, pointers; default accent
    inline const juce::Colour paleGrey    { 0xFFC9CFD2u };  // signal fills
    inline const juce::Colour dimText     { 0xFF86979Cu };  // captions, scales, buttons that are off
    inline const juce::Colour red         { 0xFFFF4A3Du };  // levels above 0 dBFS
    inline const juce::Colour blueAccent  { 0xFF5A8CFFu };  // the ceiling, what is cut, selection
    inline const juce::Colour panel       { 0xFF121C20u };  // panel backgrounds
    inline const juce::Colour raisedPanel { 0xFF1A272Cu };  // control surfaces

    // Shades that recur, derived with the framework's own colour operation so they match it exactly.
    inline juce::Colour raisedHover()      { return raisedPanel.brighter (0.15f); } // button under the mouse
    inline juce::Colour knobBodyHover()    { return raisedPanel.brighter (0.12f); }
    inline juce::Colour knobTrack()        { return raisedPanel.brighter (0.08f); }
    inline juce::Colour blueAccentHover()  { return blueAccent.brighter (0.15f); }
}
} // namespace krel
