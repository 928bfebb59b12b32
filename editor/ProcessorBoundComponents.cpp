// The components' processor-taking constructors, used by the editor: each hands the processor's
// parameter tree to the constructor that does the work. They live here so that nothing in
// components/ includes the processor.
#include "components/CurveView.h"
#include "components/Knob.h"
#include "components/WaveView.h"
#include "plugin/KrelAudioProcessor.h"

namespace krel
{
Knob::Knob (KrelAudioProcessor& processor, const juce::String& parameterID,
            const char* spanish, const char* english, juce::Colour accent,
            ValueToText toText, const char* spanishTooltip, const char* englishTooltip)
    : Knob (processor.apvts, parameterID, spanish, english, accent, std::move (toText),
            spanishTooltip, englishTooltip)
{
}

CurveView::CurveView (KrelAudioProcessor& processor) : CurveView (processor.apvts) {}

WaveView::WaveView (KrelAudioProcessor& processor, const PeakHistoryRing& ring)
    : WaveView (processor.apvts, ring)
{
}
} // namespace krel
