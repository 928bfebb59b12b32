#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace krel
{
// The small box in which a user types a value (double-click on a knob or on the ceiling line):
// it opens with the current value selected; Return hands over what was typed, read as a number,
// unless the box is empty; Return, Escape and a click elsewhere close it.
class ValueEntryBox : public juce::TextEditor
{
public:
    ValueEntryBox();

    std::function<void (double)> onValueEntered;

    void open (const juce::String& currentValueText);

private:
    void enter();
};
} // namespace krel
