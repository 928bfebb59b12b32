#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace krel
{
// Tooltip window that shows each bilingual tooltip in the interface language in force at the moment
// the tip appears, so a language switch reaches the next tip without touching any component.
class LangTooltipWindow : public juce::TooltipWindow
{
public:
    using juce::TooltipWindow::TooltipWindow;

    juce::String getTipFor (juce::Component&) override;

    // The part of a bilingual tip for one language; a tip without separator serves both.
    static juce::String tipInLanguage (const juce::String& tip, bool english);
};
} // namespace krel
