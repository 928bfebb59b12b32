/*
 * Plots recent input and output peaks from the shared history ring, with a draggable ceiling line
 * and a strip showing how much is cut. The constructor wires the time-window buttons and the
 * freeze button. paint derives the geometry and the column count, then draws the layers in order.
 * paintColumns refills the overs member, which paintOverLabels reads next, so that order must
 * hold. The mouse handlers test the ceiling line, and a drag brackets its writes between
 * beginGesture and endGesture. A double-click opens the value entry box, whose result is written
 * as one gesture.
 */
#include "WaveView.h"

#include "ButtonAccent.h"
#include "Fonts.h"
#include "NumberText.h"
#include "Palette.h"
#include "WaveColumns.h"
#include "editor/Texts.h"
#include "state/Settings.h"

namespace krel
{
namespace
{
    // Pixels above or below the ceiling line that still count as hitting it.
    constexpr float hitDistance = 6.0f;
    // A cut of 12 dB or more fills the strip's whole height.
    constexpr float fullStripCutDb = 12.0f;
    // Cuts at or below 0.05 dB read as "0.0" and are drawn dim.
    constexpr float visibleCutDb = 0.05f;
    // The newest entries used for the "now" reading, independent of the time window.
    constexpr int recentEntries = 40;   // 100 ms

    juce::String cutText (float cutDb)
    {
        // The cut is shown as a negative level; for example, 3.24 reads "−3.2" followed by the
        // suffix.
        return (cutDb > visibleCutDb ? signedNumberText (-cutDb, 1, false) : juce::String ("0.0"))
               + Texts::waveCutSuffix.current();
    }
}

WaveView::WaveView (juce::AudioProcessorValueTreeState& state, const PeakHistoryRing& ring)
    : ceiling (state), history (ring)
{
    setTooltip (bilingual (Texts::waveTip));

    valueEditor.onValueEntered = [this] (double db) { ceiling.setAsOneGesture ((float) db); };
    // Added hidden; open makes it visible.
    addChildComponent (valueEditor);

    for (size_t j = 0; j < windowButtons.size(); ++j)
    {
        auto& button = windowButtons[j];
        const auto seconds = windowSeconds[j];
        button.setButtonText (juce::String (seconds) + Texts::waveSecondsSuffix.current());
        ButtonAccent::set (button, Palette::blueAccent);
        button.setTooltip (bilingual (Texts::timeWindowTip));
        // Each button captures its own seconds by value.
        button.onClick = [this, seconds] { setTimeWindow (seconds); };
        addAndMakeVisible (button);
    }

    ButtonAccent::set (freezeButton, Palette::blueAccent);
    freezeButton.setClickingTogglesState (true);
    freezeButton.setTooltip (bilingual (Texts::freezeTip));
    addAndMakeVisible (freezeButton);

    // Starts on the 5 s window, which also sets the matching toggle.
    setTimeWindow (5);
    refreshFreezeText();
}

void WaveView::setTimeWindow (int seconds)
{
    timeWindowSeconds = seconds;

    // Only the button with the matching seconds is on. dontSendNotification changes the toggle
    // state without notifying the button's listeners.
    for (size_t j = 0; j < windowButtons.size(); ++j)
        windowButtons[j].setToggleState (windowSeconds[j] == seconds, juce::dontSendNotification);

    repaint();
}

void WaveView::refreshFreezeText()
{
    freezeButton.setButtonText (Texts::freezeButton.current());
}

void WaveView::resized()
{
    // Lays out right to left inside 10-pixel side margins. Every width and gap is clamped to what
    // remains, so a narrow view shrinks buttons to zero instead of going negative.
    auto remaining = juce::jmax (0, getWidth() - 20);
    const auto buttonHeight = juce::jmin (juce::jmax (0, getHeight() - 12), 20);

    const auto freezeWidth = juce::jmin (remaining, 76);
    freezeButton.setBounds (10 + remaining - freezeWidth, 6, freezeWidth, buttonHeight);
    remaining -= freezeWidth;
    remaining -= juce::jmin (remaining, 6);

    // Right to left: 10 s, 5 s, 2 s.
    for (auto j = (int) windowButtons.size() - 1; j >= 0; --j)
    {
        const auto width = juce::jmin (remaining, 40);
        windowButtons[(size_t) j].setBounds (10 + remaining - width, 6, width, buttonHeight);
        remaining -= width;
        remaining -= juce::jmin (remaining, 2);
    }
}

bool WaveView::hitsCeilingLine (juce::Point<float> p) const noexcept
{
    const auto g = geometry();
    // Counts only inside the plot, within hitDistance of the ceiling's y.
    return p.x >= WaveGeometry::left && p.y >= WaveGeometry::top && p.x < g.right() && p.y < g.bottom()
           && std::abs (p.y - g.yForDb (ceiling.currentDb())) <= hitDistance;
}

void WaveView::mouseMove (const juce::MouseEvent& event)
{
    const auto hovered = hitsCeilingLine (event.position);

    // Repaints only when the hover state changes.
    if (hovered != ceilingHovered)
    {
        ceilingHovered = hovered;
        repaint();
    }

    setMouseCursor (hovered ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
}

void WaveView::mouseExit (const juce::MouseEvent&)
{
    if (ceilingHovered)
    {
        ceilingHovered = false;
        repaint();
    }
}

void WaveView::mouseDown (const juce::MouseEvent& event)
{
    // A drag only starts from a press on the line. beginGesture here is matched by endGesture in
    // mouseUp.
    ceilingDragging = hitsCeilingLine (event.position);

    if (ceilingDragging)
        ceiling.beginGesture();
}

void WaveView::mouseDrag (const juce::MouseEvent& event)
{
    if (! ceilingDragging)
        return;

    // dbForY is unlimited here; yForDb clamps the line when it is drawn.
    ceiling.write (geometry().dbForY (event.position.y));
    repaint();
}

void WaveView::mouseUp (const juce::MouseEvent&)
{
    if (ceilingDragging)
        ceiling.endGesture();

    ceilingDragging = false;
}

void WaveView::mouseDoubleClick (const juce::MouseEvent& event)
{
    if (! hitsCeilingLine (event.position))
        return;

    // The framework's own number text: an ASCII minus, which is what a user types back.
    valueEditor.setBounds (event.x - 35, event.y - 10, 70, 20);
    valueEditor.open (juce::String (ceiling.currentDb(), 1));
}

void WaveView::paint (juce::Graphics& g)
{
    const auto plot = geometry();
    const auto entriesPerColumn = WaveColumns::entriesPerColumn (timeWindowSeconds, (int) plot.width);
    const auto columns = WaveColumns::columnCount ((int) plot.width, history.count, entriesPerColumn);

    g.setColour (Palette::panel);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);

    paintScale (g, plot);
    // Must run before paintOverLabels, which reads the overs filled here.
    const auto largestInputPeak = paintColumns (g, plot, entriesPerColumn, columns);
    paintOverLabels (g, plot);
    paintCeiling (g, plot);
    paintHeader (g, largestInputPeak);
    paintCutStrip (g, plot, entriesPerColumn, columns);
}

void WaveView::paintScale (juce::Graphics& g, const WaveGeometry& plot)
{
    g.setFont (plainFont (10.0f));

    // Scale labels every 6 dB, from +6 down to -30, the plot's range.
    for (const auto db : { 6.0f, 0.0f, -6.0f, -12.0f, -18.0f, -24.0f, -30.0f })
    {
        const auto y = plot.yForDb (db);
        const auto isZero = db == 0.0f;

        if (plot.width > 0.0f)
        {
            g.setColour (Palette::lightText.withAlpha (isZero ? 0.25f : 0.06f));
            // Truncating y to a whole pixel keeps the 1-pixel grid lines from blurring.
            g.fillRect (WaveGeometry::left, (float) (int) y, plot.width, 1.0f);
        }

        g.setColour (isZero ? Palette::lightText : Palette::dimText.withAlpha (0.7f));
        g.drawText (signedNumberText (db, 0, true), juce::Rectangle<float> (plot.right() + 2.0f, y - 7.0f, 30.0f, 14.0f),
                    juce::Justification::centredLeft, false);
    }
}

float WaveView::paintColumns (juce::Graphics& g, const WaveGeometry& plot, int entriesPerColumn, int columns)
{
    overs.clear();
    float largestInputPeak = 0.0f;

    for (int i = 0; i < columns; ++i)
    {
        const auto peaks = WaveColumns::columnPeaks (history, i, entriesPerColumn);
        // Column 0 is the newest, at the plot's right edge, and each older column sits one pixel
        // further left.
        const auto x = plot.right() - 1.0f - (float) i;
        const auto shown = peaks.outputShown();
        const auto yShown = plot.yForDb (WaveColumns::toDb (shown));
        const auto inputDb = WaveColumns::toDb (peaks.input);

        g.setColour (Palette::paleGrey.withAlpha (0.6f));
        g.fillRect (x, yShown, 1.0f, juce::jmax (0.0f, plot.bottom() - yShown));

        // The blue segment marks what the output lost. The 0.01% margin skips differences from
        // rounding, and the segment is at least 1 pixel tall.
        if (peaks.input > shown * 1.0001f)
        {
            const auto yInput = plot.yForDb (inputDb);
            g.setColour (Palette::blueAccent);
            g.fillRect (x, yInput, 1.0f, juce::jmax (1.0f, yShown - yInput));
        }

        // A linear input above 1.0 is above 0 dBFS. Columns are pushed in order of descending x,
        // the sorted order chooseLabelled needs.
        if (peaks.input > 1.0f)
            overs.push_back ({ x, inputDb });

        largestInputPeak = juce::jmax (largestInputPeak, peaks.input);
    }

    return largestInputPeak;
}

void WaveView::paintOverLabels (juce::Graphics& g, const WaveGeometry& plot)
{
    g.setFont (plainFont (11.0f));
    g.setColour (Palette::red);

    for (const auto index : OverLabels::chooseLabelled (overs))
    {
        const auto& over = overs[(size_t) index];
        // The label is 44 pixels wide, centred on the column, and placed 15 pixels above the peak.
        g.drawText (signedNumberText (over.db, 1, true),
                    juce::Rectangle<float> (over.x - 22.0f, plot.yForDb (over.db) - 15.0f, 44.0f, 13.0f),
                    juce::Justification::centred, false);
    }
}

void WaveView::paintCeiling (juce::Graphics& g, const WaveGeometry& plot)
{
    const auto ceilingDb = ceiling.currentDb();
    const auto y = plot.yForDb (ceilingDb);
    // The line is drawn 2 pixels thick while hovered or dragged, otherwise 1.
    const auto thick = ceilingHovered || ceilingDragging;

    g.setColour (Palette::blueAccent);
    g.fillRect (WaveGeometry::left, thick ? y - 1.0f : y - 0.5f, plot.width, thick ? 2.0f : 1.0f);

    // The tag sits on the scale side and covers that scale's labels at the same height.
    const juce::Rectangle<float> tag (plot.right() + 1.0f, y - 8.0f, 33.0f, 16.0f);
    g.fillRoundedRectangle (tag, 2.0f);
    g.setColour (Palette::background);
    g.setFont (plainFont (11.0f));
    g.drawText (signedNumberText (ceilingDb, 1, false), tag, juce::Justification::centred, false);
}

void WaveView::paintHeader (juce::Graphics& g, float largestInputPeak)
{
    const auto w = getWidth();

    g.setColour (Palette::dimText);
    g.setFont (boldFont (11.0f));
    g.drawText (Texts::waveTitle.current(), 12, 6, juce::jmax (0, w - 24), 20, juce::Justification::centredLeft, true);

    // A peak of 0 means no signal was in view, so the header shows "−∞".
    const auto peakText = largestInputPeak > 0.0f
                              ? signedNumberText (WaveColumns::toDb (largestInputPeak), 1, true)
                              : minusInfinityText();
    g.setFont (plainFont (12.0f));
    g.setColour (largestInputPeak > 1.0f ? Palette::red : Palette::lightText);
    g.drawText (Texts::wavePeakPrefix.current() + peakText + Texts::waveLevelSuffix.current(),
                72, 6, juce::jmax (0, w - 84), 20, juce::Justification::centredLeft, true);
}

void WaveView::paintCutStrip (juce::Graphics& g, const WaveGeometry& plot, int entriesPerColumn, int columns)
{
    const auto stripTop = plot.stripTop;
    const auto stripHeight = plot.stripHeight;

    g.setColour (Palette::raisedPanel.withAlpha (0.6f));
    g.fillRect (WaveGeometry::left, stripTop, plot.width, stripHeight);

    float largestCut = 0.0f;
    g.setColour (Palette::blueAccent.withAlpha (0.85f));

    for (int i = 0; i < columns; ++i)
    {
        const auto peaks = WaveColumns::columnPeaks (history, i, entriesPerColumn);

        // Columns whose output is 0 are skipped, because toDb would floor that to -180 dB and
        // report a huge cut. For example, input 1.0 and output 0.5 give about 6.02 dB, which fills
        // about half the strip.
        if (peaks.output > 0.0f && peaks.output < peaks.input)
        {
            const auto cut = WaveColumns::toDb (peaks.input) - WaveColumns::toDb (peaks.output);
            g.fillRect (plot.right() - 1.0f - (float) i, stripTop, 1.0f,
                        stripHeight * juce::jmin (cut / fullStripCutDb, 1.0f));
            largestCut = juce::jmax (largestCut, cut);
        }
    }

    float recentCut = 0.0f;

    // Measured entry by entry over at most 40 entries, so it stays within 100 ms whatever the
    // column width.
    for (int age = 0; age < juce::jmin (history.count, recentEntries); ++age)
    {
        const auto peaks = WaveColumns::entryPeaks (history.newest (age));

        if (peaks.output > 0.0f && peaks.output < peaks.input)
            recentCut = juce::jmax (recentCut, WaveColumns::toDb (peaks.input) - WaveColumns::toDb (peaks.output));
    }

    const auto captionY = stripTop - 15.0f;
    const auto width = plot.width;
    g.setColour (Palette::dimText);
    g.setFont (boldFont (10.0f));
    g.drawText (Texts::waveCutCaption.current(), juce::Rectangle<float> (10.0f, captionY, width, 14.0f),
                juce::Justification::centredLeft, false);
    // The three captions share one row. Narrowing their rectangles by 66 and 180 pixels
    // right-aligns them just left of their values.
    g.drawText (Texts::waveMaxCaption.current(),
                juce::Rectangle<float> (10.0f, captionY, juce::jmax (0.0f, width - 66.0f), 14.0f),
                juce::Justification::centredRight, false);
    g.drawText (Texts::waveNowCaption.current(),
                juce::Rectangle<float> (10.0f, captionY, juce::jmax (0.0f, width - 180.0f), 14.0f),
                juce::Justification::centredRight, false);

    g.setFont (plainFont (12.0f));
    g.setColour (largestCut > visibleCutDb ? Palette::blueAccent : Palette::dimText);
    g.drawText (cutText (largestCut), juce::Rectangle<float> (width - 52.0f, captionY, 62.0f, 14.0f),
                juce::Justification::centredRight, false);

    // For widths of at least 114, the "now" value box spans from width - 166 to width - 104, which
    // is 62 pixels.
    const auto nowLeft = width - 166.0f;
    const auto nowWidth = juce::jmax (0.0f, juce::jmax (0.0f, width - 114.0f) + 10.0f - nowLeft);
    g.setColour (recentCut > visibleCutDb ? Palette::lightText : Palette::dimText);
    g.drawText (cutText (recentCut), juce::Rectangle<float> (nowLeft, captionY, nowWidth, 14.0f),
                juce::Justification::centredRight, false);
}
} // namespace krel
