/*
 * Draws the transfer curve of the current mode. On each paint it reads mode, softness and ceiling
 * straight from the parameter state, sets up a ClipCurve with them and plots it through
 * CurveGeometry. The owner's linear input peak is divided by the ceiling gain, so the dot lands in
 * ceiling units on the same axes. Classic mode also shows the curve's slope in signed dB,
 * right-aligned in the title strip.
 */
#include "CurveView.h"

#include "CurveGeometry.h"
#include "Fonts.h"
#include "NumberText.h"
#include "Palette.h"
#include "editor/Texts.h"
#include "dsp/ClipCurve.h"
#include "dsp/DecibelScale.h"
#include "plugin/Parameters.h"
#include "state/Settings.h"

namespace krel
{
CurveView::CurveView (juce::AudioProcessorValueTreeState& s) : state (s) {}

bool CurveView::isPeakShaped (const ClipCurve& curve, double peakInCeilingUnits) noexcept
{
    // A peak counts as shaped only above the curve's cleanLimit; at or below it the dot is drawn
    // pale grey.
    return peakInCeilingUnits > curve.cleanLimit();
}

namespace
{
    // Reads the parameter's atomic value, or the fallback when no parameter has that ID.
    float currentValue (juce::AudioProcessorValueTreeState& state, const char* id, float fallback)
    {
        const auto* value = state.getRawParameterValue (id);
        return value != nullptr ? value->load() : fallback;
    }
}

void CurveView::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto plot = CurveGeometry::forSize (w, h);

    g.setColour (Palette::raisedPanel.withAlpha (0.9f));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 3.0f);

    const auto mode = ParamRead::mode (currentValue (state, ParamIDs::mode, 0.0f));
    const auto softness = ParamRead::softness (currentValue (state, ParamIDs::softness, 50.0f));
    const auto ceilingDb = (double) currentValue (state, ParamIDs::ceiling, 0.0f);
    ClipCurve curve;
    curve.setup (mode, softness);

    const auto titleArea = juce::Rectangle<int> (6, 2, juce::jmax (0, w - 12), 14);
    g.setColour (Palette::dimText);
    g.setFont (boldFont (10.0f));
    g.drawText (Texts::curveTitle.current(), titleArea, juce::Justification::centredLeft, true);

    if (plot.height > 0.0f)
    {
        g.setColour (Palette::lightText.withAlpha (0.08f));
        // Vertical mark at input 1, the ceiling on the input axis. The x is truncated to a whole
        // pixel so the 1-pixel line stays sharp.
        g.fillRect ((float) (int) plot.xForInput (1.0), CurveGeometry::top, 1.0f, plot.height);
    }

    if (plot.width > 0.0f)
    {
        g.setColour (Palette::blueAccent.withAlpha (0.5f));
        // Horizontal mark at output 1, the ceiling on the output axis, also truncated to a whole
        // pixel.
        g.fillRect (CurveGeometry::left, (float) (int) plot.yForOutput (1.0), plot.width, 1.0f);
    }

    g.setColour (Palette::dimText.withAlpha (0.35f));
    // Unity line: it ends at input 1.25, where x = left + 0.625 * width (1.25 * 0.5), which is
    // where output 1.25 reaches the plot's top.
    g.drawLine (CurveGeometry::left, plot.bottom(),
                CurveGeometry::left + 0.625f * plot.width, plot.bottom() - plot.height, 1.0f);

    juce::Path path;

    // 201 points from input 0 to 2 in steps of 0.01, covering the whole input axis.
    for (int i = 0; i <= 200; ++i)
    {
        const auto input = i / 100.0;
        const juce::Point<float> point { plot.xForInput (input), plot.yForOutput (curve.evaluate (input)) };

        if (i == 0)
            path.startNewSubPath (point);
        else
            path.lineTo (point);
    }

    g.setColour (Palette::lightText);
    g.strokePath (path, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    // Peak in ceiling units. For example, at a -6 dB ceiling (gain about 0.501), a 0.5 linear peak
    // gives about 1.0 and sits on the ceiling mark.
    const auto peak = (double) inputPeak / DecibelScale::toGain (ceilingDb);

    if (peak > smallestDrawnPeak)
    {
        // Only x is clamped to the axis end. y uses the real peak, and yForOutput clamps the
        // output to 1.25.
        const auto x = plot.xForInput (juce::jmin (CurveGeometry::maxInput, peak));
        const auto y = plot.yForOutput (curve.evaluate (peak));
        g.setColour (isPeakShaped (curve, peak) ? Palette::blueAccent : Palette::paleGrey);
        g.fillEllipse (x - 4.0f, y - 4.0f, 8.0f, 8.0f);
    }

    if (mode == ClipCurve::classic)
    {
        g.setColour (Palette::lightText);
        g.setFont (plainFont (10.0f));
        // The classic curve's slope gain is shown in dB with its sign, one decimal place.
        g.drawText (signedNumberText (DecibelScale::fromGain (curve.slope), 1, true) + Texts::curveGainSuffix.current(),
                    titleArea, juce::Justification::centredRight, true);
    }
}
} // namespace krel
