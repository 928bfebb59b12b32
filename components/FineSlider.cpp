#include "FineSlider.h"

namespace krel
{
void FineSlider::mouseDown (const juce::MouseEvent& event)
{
    // Fixed at the press: releasing or pressing Shift mid-drag does not change the scale.
    setMouseDragSensitivity (event.mods.isShiftDown() ? fineDragPixels : coarseDragPixels);
    juce::Slider::mouseDown (event);
}

void FineSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}
} // namespace krel
