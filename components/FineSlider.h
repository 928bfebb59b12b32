#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace krel
{
// The knob's invisible mouse surface. A drag that starts with Shift held is ten times finer for its
// whole length; a double-click runs onDoubleClick instead of the framework's reset to a default.
class FineSlider : public juce::Slider
{
public:
    using juce::Slider::Slider;

    static constexpr int coarseDragPixels = 250;   // pixels for a sweep of the whole range
    static constexpr int fineDragPixels = 2500;

    std::function<void()> onDoubleClick;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
};
} // namespace krel
