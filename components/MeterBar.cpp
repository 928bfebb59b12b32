/*
 * Draws one meter from a MeterBallistics state. setLevel advances the ballistics once and
 * repaints. paint then draws the caption, the readout, the bar, the peak line and the 0 dBFS tick,
 * adding offsetDb to level and peak for display only.
 */
#include "MeterBar.h"

#include "Fonts.h"
#include "NumberText.h"
#include "Palette.h"
#include "editor/Texts.h"

namespace krel
{
MeterBar::MeterBar (const char* labelText) : label (labelText) {}

void MeterBar::setLevel (float measuredDb)
{
    ballistics.push (measuredDb);
    repaint();
}

float MeterBar::fillFraction (float displayedDb) noexcept
{
    // Maps -60 dB to 0 and +6 dB to 1, clamped. For example, -27 dB gives (33) / 66 = 0.5.
    return juce::jlimit (0.0f, 1.0f, (displayedDb + 60.0f) / 66.0f);
}

juce::String MeterBar::readoutText() const
{
    // Judged on the raw peak, so an offset cannot turn "nothing measured" into a number. A peak
    // within 1 dB of silence reads as nothing.
    if (ballistics.peakDb <= MeterBallistics::silenceDb + 1.0f)
        return minusInfinityText();

    return signedNumberText (ballistics.peakDb + offsetDb, 1, false);
}

void MeterBar::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto level = ballistics.levelDb + offsetDb;
    const auto peak = ballistics.peakDb + offsetDb;

    const auto captionHeight = juce::jmin (h, 14);
    const auto rest = h - captionHeight;
    g.setColour (Palette::dimText);
    g.setFont (boldFont (10.0f));
    g.drawText (utf8 (label), 0, 0, w, captionHeight, juce::Justification::centred, true);

    const auto readoutHeight = juce::jmin (rest, 16);
    // The readout turns red once the displayed peak, offset included, is above 0 dBFS.
    g.setColour (peak > 0.0f ? Palette::red : Palette::lightText);
    g.setFont (plainFont (11.0f));
    g.drawText (readoutText(), 0, h - readoutHeight, w, readoutHeight, juce::Justification::centred, true);

    // The bar is 10 pixels wide and centred. For a width below 10 the inset is 0 and the bar takes
    // the full width.
    const auto inset = juce::jmax (0.0f, (float) (w - 10) / 2.0f);
    const auto barWidth = juce::jmax (0.0f, (float) w - 2.0f * inset);
    const auto barTop = (float) captionHeight + 2.0f;
    const auto barHeight = (float) juce::jmax (0, rest - readoutHeight - 4);
    const auto barBottom = barTop + barHeight;

    g.setColour (Palette::raisedPanel);
    g.fillRoundedRectangle (inset, barTop, barWidth, barHeight, 2.0f);

    const auto filled = fillFraction (level) * barHeight;
    g.setColour (level > 0.0f ? Palette::red : Palette::paleGrey.withAlpha (0.85f));
    g.fillRoundedRectangle (inset, barBottom - filled, barWidth, filled, 2.0f);

    g.setColour (Palette::lightText);
    // A 2-pixel line centred on the peak's height.
    g.fillRect (inset, barBottom - fillFraction (peak) * barHeight - 1.0f, barWidth, 2.0f);

    g.setColour (Palette::dimText.withAlpha (0.5f));
    // The 0 dBFS tick sits 60/66 of the bar height above its bottom and reaches 3 pixels past each
    // side.
    g.fillRect (inset - 3.0f, barBottom - barHeight * 60.0f / 66.0f, barWidth + 6.0f, 1.0f);
}
} // namespace krel
