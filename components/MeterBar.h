#pragma once

#include "MeterBallistics.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace krel
{
// Narrow vertical true-peak meter: caption, bar with a held peak line and a 0 dBFS tick, and the held
// peak as a number. Scale: -60 dBFS at the bottom of the bar to +6 dBFS at the top.
class MeterBar : public juce::Component,
                 public juce::SettableTooltipClient
{
public:
    explicit MeterBar (const char* label);

    // One new measurement per refresh tick; repaints.
    void setLevel (float measuredDb);

    // Added to level and peak for display only (the output meter shows the gain after the clipper).
    float offsetDb = 0.0f;

    float getLevelDb() const noexcept   { return ballistics.levelDb; }
    float getPeakDb() const noexcept    { return ballistics.peakDb; }
    int getHoldTicks() const noexcept   { return ballistics.holdTicks; }

    // The text under the bar: the held peak with the offset, or "−∞" when nothing was measured.
    juce::String readoutText() const;

    // Fraction of the bar filled by a displayed level.
    static float fillFraction (float displayedDb) noexcept;

    void paint (juce::Graphics&) override;

private:
    const char* label;
    MeterBallistics ballistics;

    JUCE_DECLARE_NON_COPYABLE (MeterBar)
};
} // namespace krel
