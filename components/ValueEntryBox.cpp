/*
 * A text editor that opens over its owner, hands the parsed number to onValueEntered on Return,
 * and hides itself.
 */
#include "ValueEntryBox.h"

#include "Fonts.h"
#include "TypedValue.h"

namespace krel
{
ValueEntryBox::ValueEntryBox()
{
    setJustification (juce::Justification::centred);
    setFont (plainFont (12.0f));
    // Only Return reports a value; Escape and focus loss just hide the box, discarding the text.
    onReturnKey = [this] { enter(); };
    onEscapeKey = [this] { setVisible (false); };
    onFocusLost = [this] { setVisible (false); };
}

void ValueEntryBox::open (const juce::String& currentValueText)
{
    setText (currentValueText, juce::dontSendNotification);
    setVisible (true);
    grabKeyboardFocus();
    selectAll();
}

void ValueEntryBox::enter()
{
    const auto text = getText().trim();

    // Blank text hands nothing over, and the box still closes below.
    if (text.isNotEmpty() && onValueEntered != nullptr)
        onValueEntered (parseTypedValue (text));

    setVisible (false);
}
} // namespace krel
