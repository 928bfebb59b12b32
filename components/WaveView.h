#pragma once

#include "CeilingControl.h"
#include "OverLabels.h"
#include "PeakHistoryRing.h"
#include "ValueEntryBox.h"
#include "WaveGeometry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <vector>

namespace krel
{
// Scrolling picture of the peaks of the last 2, 5 or 10 s: what came out in grey, what was cut in
// blue, overs above 0 dBFS labelled in red, and a strip of the amount cut. The ceiling line can be
// dragged or double-clicked to type a value. Draws from the editor's history ring, never writes it.
class WaveView : public juce::Component,
                 public juce::SettableTooltipClient
{
public:
    WaveView (juce::AudioProcessorValueTreeState& state, const PeakHistoryRing& history);

    // 2, 5 or 10 seconds across the plot.
    void setTimeWindow (int seconds);
    int getTimeWindow() const noexcept { return timeWindowSeconds; }

    // FREEZE: the owner stops appending to the history while it is on.
    juce::TextButton freezeButton;
    void refreshFreezeText();

    static constexpr std::array<int, 3> windowSeconds { 2, 5, 10 };
    juce::TextButton& getWindowButton (int index) noexcept { return windowButtons[(size_t) index]; }

    // True when a point lies within 6 pixels of the ceiling line, inside the plot.
    bool hitsCeilingLine (juce::Point<float> position) const noexcept;

    bool isCeilingHovered() const noexcept   { return ceilingHovered; }
    bool isCeilingDragging() const noexcept  { return ceilingDragging; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    WaveGeometry geometry() const noexcept { return WaveGeometry::forSize (getWidth(), getHeight()); }

    // Painting, in drawing order; each returns what later steps need.
    void paintScale (juce::Graphics&, const WaveGeometry&);
    float paintColumns (juce::Graphics&, const WaveGeometry&, int entriesPerColumn, int columns);
    void paintOverLabels (juce::Graphics&, const WaveGeometry&);
    void paintCeiling (juce::Graphics&, const WaveGeometry&);
    void paintHeader (juce::Graphics&, float largestInputPeak);
    void paintCutStrip (juce::Graphics&, const WaveGeometry&, int entriesPerColumn, int columns);

    CeilingControl ceiling;
    const PeakHistoryRing& history;
    bool ceilingHovered = false;
    bool ceilingDragging = false;
    int timeWindowSeconds = 5;
    ValueEntryBox valueEditor;
    std::array<juce::TextButton, 3> windowButtons;
    std::vector<OverLabels::Over> overs;   // filled by the columns, labelled afterwards

    JUCE_DECLARE_NON_COPYABLE (WaveView)
};
} // namespace krel
