#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace krel
{
struct ClipCurve;

// The transfer curve of the current mode, drawn with the clip curve the audio path uses, with the
// ceiling marked both ways, the unity line, and a dot on the curve at the current input peak.
class CurveView : public juce::Component,
                  public juce::SettableTooltipClient
{
public:
    explicit CurveView (juce::AudioProcessorValueTreeState& state);

    // Linear input peak (1 = 0 dBFS), written by the owner on every tick.
    float inputPeak = 0.0f;

    void paint (juce::Graphics&) override;

    // The dot is blue above the level where the curve starts to change the signal.
    static bool isPeakShaped (const ClipCurve& curve, double peakInCeilingUnits) noexcept;

    // Peaks further than 60 dB below the ceiling draw no dot.
    static constexpr double smallestDrawnPeak = 0.001;

private:
    juce::AudioProcessorValueTreeState& state;

    JUCE_DECLARE_NON_COPYABLE (CurveView)
};
} // namespace krel
