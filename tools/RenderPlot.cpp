/*
 * Draws one render's picture into an in-memory RGB image and can save it as a PNG through
 * PendingFile. draw takes a process-wide lock, fills the two panels, then passes the same Graphics
 * and Data to the figure line, the level view, the cut strip, the loudness view and the time axis
 * in that order, so later layers paint over earlier ones. Peak and cut vectors are reduced to one
 * value per pixel column by columnPeak, while loudness readings and codec correction places are
 * spread over the same width by index or by seconds. Every Data pointer except cutsDb is
 * dereferenced without a check, so the report, both peak vectors and both short-term vectors must
 * be set.
 */
#include "RenderPlot.h"

#include "PendingFile.h"
#include "PlotLayout.h"
#include "components/Fonts.h"
#include "components/NumberText.h"
#include "components/Palette.h"
#include "dsp/DecibelScale.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace krel
{
using namespace juce;

namespace
{
    // Silence draws at the foot of the plot: far below its lowest level, and unlike the meters'
    // floor it leaves every audible level exact.
    constexpr float silenceDrawnDb = -200.0f;

    // Zero or negative input goes to silenceDrawnDb instead of the minus infinity log10 would
    // give, so yForDb always gets a finite value; e.g. 0.5 gives about -6.02 dB.
    float toDb (float linear)
    {
        return linear > 0.0f ? 20.0f * std::log10 (linear) : silenceDrawnDb;
    }

    // The largest value among the entries one pixel column covers.
    float columnPeak (const std::vector<float>& entries, int column)
    {
        // The count is widened to int64 so that column * n cannot overflow int for long files.
        const auto n = (int64) entries.size();
        // Integer division maps the column to entries [column*n/plotWidth,
        // (column+1)*n/plotWidth); e.g. with 2000 entries and a 1000-pixel plot, column 3 covers
        // entries 6 and 7.
        const auto start = (size_t) (column * n / PlotLayout::plotWidth);
        // With fewer entries than columns the range would be empty, so end is forced to start + 1
        // and neighbouring columns repeat one entry.
        const auto end = std::max (start + 1, (size_t) ((column + 1) * n / PlotLayout::plotWidth));
        float peak = 0.0f;
        // The size check matters only for an empty vector, where the forced single read would run
        // past the end; the column then reads 0.
        for (auto i = start; i < end && i < entries.size(); ++i)
            peak = std::max (peak, entries[i]);
        return peak;
    }

    String figure (const std::optional<double>& value, int decimals, bool showPlus)
    {
        // An absent value prints as the minus infinity text instead of a number.
        return value ? signedNumberText (*value, decimals, showPlus) : minusInfinityText();
    }

    // Shared by draw, which fills them as panels, and by the drawing methods; the loudness traces
    // are clipped to loudnessArea.
    const Rectangle<float> levelArea { (float) PlotLayout::plotLeft, (float) PlotLayout::levelTop,
                                       (float) PlotLayout::plotWidth, (float) PlotLayout::levelHeight };
    const Rectangle<float> loudnessArea { (float) PlotLayout::plotLeft, (float) PlotLayout::loudnessTop,
                                          (float) PlotLayout::plotWidth, (float) PlotLayout::loudnessHeight };
}

Image RenderPlot::draw (const Data& data)
{
    // The framework's typeface and glyph caches are shared by all threads and not safe to fill from
    // several at once: files rendered in parallel draw their pictures one at a time.
    static std::mutex drawing;
    // Held until draw returns, so every font and glyph use of one picture happens under the lock.
    const std::lock_guard<std::mutex> oneAtATime (drawing);

    Image image (Image::RGB, PlotLayout::width, PlotLayout::height, true, SoftwareImageType());
    Graphics g (image);
    g.fillAll (Palette::background);

    g.setColour (Palette::panel);
    g.fillRect (levelArea);
    g.fillRect (loudnessArea);

    // The order is the layering: each later call paints over what the earlier ones drew.
    drawFigures (g, data);
    drawLevels (g, data);
    drawCutStrip (g, data);
    drawLoudness (g, data);
    drawTimeAxis (g, data);
    return image;
}

Result RenderPlot::writePng (const Data& data, const File& file)
{
    // The picture is drawn completely, with the lock released, before PendingFile calls the
    // writer; the lambda passes on the PNG encoder's success flag.
    const auto image = draw (data);
    return PendingFile::write (file, [&image] (OutputStream& stream)
    {
        return PNGImageFormat().writeImageToStream (image, stream);
    });
}

void RenderPlot::drawLevels (Graphics& g, const Data& data)
{
    // Scale, as the editor's wave view draws it, with 0 dBFS brighter.
    g.setFont (plainFont (11.0f));
    for (const auto db : { 6.0f, 0.0f, -6.0f, -12.0f, -18.0f, -24.0f, -30.0f })
    {
        const auto y = PlotLayout::yForDb (db);
        g.setColour (Palette::lightText.withAlpha (db == 0.0f ? 0.25f : 0.06f));
        // The (int) cast snaps each grid line to a whole pixel row.
        g.fillRect (levelArea.getX(), (float) (int) y, levelArea.getWidth(), 1.0f);
        g.setColour (db == 0.0f ? Palette::lightText : Palette::dimText);
        g.drawText (signedNumberText (db, 0, true), Rectangle<float> (4.0f, y - 7.0f, 54.0f, 14.0f),
                    Justification::centredRight, false);
    }
    g.setColour (Palette::dimText);
    g.drawText ("dBFS", Rectangle<float> (4.0f, (float) PlotLayout::levelTop - 22.0f, 54.0f, 14.0f),
                Justification::centredRight, false);

    const auto& input = *data.inputPeaks;
    const auto& output = *data.outputPeaks;
    const auto bottom = levelArea.getBottom();

    // Nothing is drawn when the output envelope is empty; an empty input envelope reads 0 in every
    // column and draws no input mark.
    for (int c = 0; c < PlotLayout::plotWidth && ! output.empty(); ++c)
    {
        const auto x = (float) (PlotLayout::plotLeft + c);
        const auto in = columnPeak (input, c);
        const auto out = columnPeak (output, c);
        const auto yOut = PlotLayout::yForDb (toDb (out));

        g.setColour (Palette::paleGrey.withAlpha (0.6f));
        // The output bar runs from its peak down to the panel's foot; the max keeps the height
        // from going negative when silence is placed below the bottom.
        g.fillRect (x, yOut, 1.0f, std::max (0.0f, bottom - yOut));

        const auto yIn = PlotLayout::yForDb (toDb (in));
        // The factor 1.0001 (about 0.0009 dB) keeps rounding noise between equal peaks from
        // showing as a cut; a real reduction paints a blue span at least one pixel tall.
        if (in > out * 1.0001f)
        {
            // What was cut: from the output's peak up to the input's.
            g.setColour (Palette::blueAccent);
            g.fillRect (x, yIn, 1.0f, std::max (1.0f, yOut - yIn));
        }
        else if (in > 0.0f)
        {
            // Input below the output (make-up gain): its envelope as a thin trace.
            g.setColour (Palette::dimText);
            g.fillRect (x, yIn, 1.0f, 1.0f);
        }
    }

    // Where a codec checked decodes over the ceiling asked for: red from that ceiling up to the
    // decoded peak, drawn over the output so that the overs stand out.
    const auto overLevel = DecibelScale::toGain (data.report->ceilingDb);
    for (const auto& check : data.report->codecChecks)
        for (int c = 0; c < PlotLayout::plotWidth && ! check.decodedPeaks.empty(); ++c)
            if (const auto decoded = columnPeak (check.decodedPeaks, c); decoded > overLevel)
            {
                const auto yTop = PlotLayout::yForDb (toDb (decoded));
                const auto yBase = PlotLayout::yForDb ((float) data.report->ceilingDb);
                g.setColour (Palette::red);
                // Each over is drawn at least one pixel tall, from the ceiling up to the decoded
                // peak.
                g.fillRect ((float) (PlotLayout::plotLeft + c), yTop, 1.0f, std::max (1.0f, yBase - yTop));
            }

    // On whole pixels, so the line stays crisp in the accent colour.
    const auto yCeiling = (float) (int) PlotLayout::yForDb ((float) data.ceilingDb);
    g.setColour (Palette::blueAccent);
    g.fillRect (levelArea.getX(), yCeiling, levelArea.getWidth(), 1.0f);
    // The value tag sits just right of the plot, centred on the ceiling row.
    const Rectangle<float> tag (levelArea.getRight() + 2.0f, yCeiling - 7.5f, 40.0f, 16.0f);
    g.fillRoundedRectangle (tag, 2.0f);
    g.setColour (Palette::background);
    g.drawText (signedNumberText (data.ceilingDb, 1, false), tag, Justification::centred, false);
}

void RenderPlot::drawCutStrip (Graphics& g, const Data& data)
{
    const Rectangle<float> strip ((float) PlotLayout::plotLeft, (float) PlotLayout::cutTop,
                                  (float) PlotLayout::plotWidth, (float) PlotLayout::cutHeight);
    g.setColour (Palette::raisedPanel.withAlpha (0.6f));
    g.fillRect (strip);

    // The report's own figure, column by column: the make-up gain and DELTA do not change it.
    g.setColour (Palette::blueAccent.withAlpha (0.85f));
    // Each bar's height is cut / fullCutDb of the strip, capped at the full strip; e.g. with
    // fullCutDb at 12, a 3 dB cut fills a quarter of it.
    for (int c = 0; c < PlotLayout::plotWidth && data.cutsDb != nullptr && ! data.cutsDb->empty(); ++c)
        if (const auto cut = columnPeak (*data.cutsDb, c); cut > 0.0f)
            g.fillRect ((float) (PlotLayout::plotLeft + c), strip.getY(), 1.0f,
                        strip.getHeight() * std::min (cut / PlotLayout::fullCutDb, 1.0f));

    // --codec-safe's local corrections, from the strip's foot up, so they read apart from the clipper's cut.
    if (const auto& correction = data.report->correction; correction && data.report->frames > 0 && data.report->sampleRate > 0.0)
    {
        const double duration = (double) data.report->frames / data.report->sampleRate;
        g.setColour (Palette::lightText.withAlpha (0.85f));
        for (const auto& place : correction->places)
        {
            // Each place is widened by rampSeconds on each side and clamped to the file; e.g. 100
            // s long, 1000 px wide, a place from 10 to 11 s with a 0.05 s ramp spans 99.5 to 110.5
            // px past plotLeft.
            const auto x0 = (float) PlotLayout::plotLeft + (float) (PlotLayout::plotWidth * std::max (0.0, place.startSeconds - correction->rampSeconds) / duration);
            const auto x1 = (float) PlotLayout::plotLeft + (float) (PlotLayout::plotWidth * std::min (duration, place.endSeconds + correction->rampSeconds) / duration);
            const auto height = strip.getHeight() * std::min ((float) place.reductionDb / PlotLayout::fullCutDb, 1.0f);
            // Width and height are held to at least one pixel so the smallest corrections remain
            // visible.
            g.fillRect (x0, strip.getBottom() - std::max (1.0f, height), std::max (1.0f, x1 - x0), std::max (1.0f, height));
        }
    }

    g.setColour (Palette::dimText);
    g.setFont (boldFont (10.0f));
    g.drawText ("CUT", Rectangle<float> (4.0f, strip.getY(), 54.0f, 14.0f), Justification::centredRight, false);
    g.setFont (plainFont (10.0f));
    g.drawText ("0 to 12 dB", Rectangle<float> (4.0f, strip.getY() + 14.0f, 54.0f, 14.0f),
                Justification::centredRight, false);
}

void RenderPlot::drawLoudness (Graphics& g, const Data& data)
{
    g.setFont (plainFont (11.0f));
    for (const auto lufs : { 0.0f, -10.0f, -20.0f, -30.0f, -40.0f })
    {
        const auto y = PlotLayout::yForLufs (lufs);
        g.setColour (Palette::lightText.withAlpha (0.06f));
        g.fillRect (loudnessArea.getX(), (float) (int) y, loudnessArea.getWidth(), 1.0f);
        g.setColour (Palette::dimText);
        g.drawText (signedNumberText (lufs, 0, false), Rectangle<float> (4.0f, y - 7.0f, 54.0f, 14.0f),
                    Justification::centredRight, false);
    }
    g.setFont (boldFont (10.0f));
    g.drawText ("SHORT-TERM LUFS", Rectangle<float> (loudnessArea.getX() + 4.0f, loudnessArea.getY() + 2.0f, 200.0f, 14.0f),
                Justification::centredLeft, false);

    if (data.targetLufs)
    {
        // The target is drawn dashed: 4 px marks every 8 px across the panel.
        const auto y = PlotLayout::yForLufs ((float) *data.targetLufs);
        g.setColour (Palette::lightText.withAlpha (0.5f));
        for (float x = loudnessArea.getX(); x < loudnessArea.getRight(); x += 8.0f)
            g.fillRect (x, y - 0.5f, 4.0f, 1.0f);
    }

    // One reading every 100 ms, spread over the same time axis as the peaks.
    const auto trace = [&] (const std::vector<double>& readings, Colour colour, float thickness)
    {
        if (readings.empty())
            return;
        Path path;
        bool drawing = false;
        const auto count = (double) readings.size();
        for (size_t i = 0; i < readings.size(); ++i)
        {
            // A non-finite reading or one below lowestLufs ends the current subpath, leaving a gap
            // instead of a line dropping to the floor.
            if (! std::isfinite (readings[i]) || readings[i] < PlotLayout::lowestLufs)
            {
                drawing = false;
                continue;
            }
            // Reading i is placed at the end of its share of the width; e.g. 600 readings on 1000
            // px put reading 299 at 500 px, less half a pixel.
            const auto x = (float) PlotLayout::plotLeft + (float) ((i + 1) / count * PlotLayout::plotWidth) - 0.5f;
            const auto y = PlotLayout::yForLufs ((float) readings[i]);
            if (drawing)
                path.lineTo (x, y);
            else
                path.startNewSubPath (x, y);
            drawing = true;
        }
        g.setColour (colour);
        g.strokePath (path, PathStrokeType (thickness));
    };

    // The clip is saved and restored so that only the traces are confined to the loudness panel
    // and later drawing is not clipped.
    g.saveState();
    g.reduceClipRegion (loudnessArea.toNearestInt());
    trace (*data.inputShortTerm, Palette::dimText, 1.0f);
    trace (*data.outputShortTerm, Palette::lightText, 1.5f);
    g.restoreState();
}

void RenderPlot::drawTimeAxis (Graphics& g, const Data& data)
{
    const auto& report = *data.report;
    const double seconds = report.sampleRate > 0.0 ? (double) report.frames / report.sampleRate : 0.0;
    // A report without frames or a rate gets no time axis.
    if (seconds <= 0.0)
        return;

    // A tick every 1, 2, 5, 10, 15, 30 or 60 s: about ten along the axis.
    double step = 60.0;
    // The first step giving at most 12 ticks is taken; e.g. for 200 s, 15 s would give 13.3, so 30
    // s is chosen; beyond 720 s the step stays at 60 s.
    for (double candidate : { 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0 })
        if (seconds / candidate <= 12.0)
        {
            step = candidate;
            break;
        }

    g.setFont (plainFont (11.0f));
    g.setColour (Palette::dimText);
    const auto y = loudnessArea.getBottom() + 4.0f;
    // The small tolerance keeps a tick that falls exactly on the end from being lost to
    // accumulated rounding in t.
    for (double t = 0.0; t <= seconds + 1.0e-9; t += step)
    {
        const auto x = (float) PlotLayout::plotLeft + (float) (t / seconds * PlotLayout::plotWidth);
        g.fillRect (x, loudnessArea.getBottom(), 1.0f, 3.0f);
        // From two minutes on labels read m:ss (t = 150 gives 2:30); below that, seconds, with one
        // decimal when the step is under a second.
        const auto label = seconds >= 120.0 ? String ((int) t / 60) + ":" + String ((int) t % 60).paddedLeft ('0', 2)
                                            : String (t, step < 1.0 ? 1 : 0) + " s";
        g.drawText (label, Rectangle<float> (x - 30.0f, y, 60.0f, 14.0f), Justification::centred, false);
    }
}

void RenderPlot::drawFigures (Graphics& g, const Data& data)
{
    const auto& r = *data.report;

    g.setColour (Palette::lightText);
    g.setFont (boldFont (13.0f));
    // The file name is limited to a third of the width and shortened with an ellipsis when longer.
    g.drawText (File (r.outputPath).getFileName(), Rectangle<int> (12, 6, PlotLayout::width / 3, 18),
                Justification::centredLeft, true);

    // A key on the right of the title line, drawn right to left.
    g.setFont (plainFont (11.0f));
    float right = (float) PlotLayout::width - 12.0f;
    // Each call draws its label and swatch ending at `right`, then moves `right` left past both,
    // so the first key called lands rightmost.
    const auto key = [&] (const String& label, Colour colour, float swatchHeight)
    {
        const auto textWidth = (float) g.getCurrentFont().getStringWidth (label) + 4.0f;
        g.setColour (Palette::dimText);
        g.drawText (label, Rectangle<float> (right - textWidth, 6.0f, textWidth, 18.0f), Justification::centredRight, false);
        right -= textWidth + 16.0f;
        g.setColour (colour);
        g.fillRect (right, 15.0f - swatchHeight / 2.0f, 14.0f, swatchHeight);
        right -= 14.0f;
    };
    if (data.targetLufs)
        key ("TARGET", Palette::lightText.withAlpha (0.5f), 1.0f);
    key ("SHORT-TERM IN, BEFORE DRIVE", Palette::dimText, 1.0f);
    key ("SHORT-TERM OUT", Palette::lightText, 2.0f);
    // The red key appears only when some codec check actually decoded above the ceiling.
    const bool codecOvers = std::any_of (r.codecChecks.begin(), r.codecChecks.end(),
                                         [] (const CodecCheckResult& check) { return check.overCeilingDb > 0.0; });
    if (codecOvers)
        key ("DECODED OVER THE CEILING", Palette::red, 8.0f);
    if (r.correction && ! r.correction->places.empty())
        key ("CODEC CORRECTION", Palette::lightText.withAlpha (0.85f), 8.0f);
    key ("CUT", Palette::blueAccent, 8.0f);
    key ("OUTPUT PEAKS", Palette::paleGrey.withAlpha (0.6f), 8.0f);

    const String separator ("   ");
    // Values that may be absent go through figure; the always-present cut, drive and ceiling are
    // printed directly.
    const auto text = "LOUDNESS " + figure (r.input.integratedLufs, 1, false) + " > "
                      + figure (r.output.integratedLufs, 1, false) + " LUFS" + separator
                      + "RANGE " + figure (r.input.loudnessRangeLu, 1, false) + " > "
                      + figure (r.output.loudnessRangeLu, 1, false) + " LU" + separator
                      + "TRUE PEAK " + figure (r.inputTruePeakDb, 1, true) + " > "
                      + figure (r.outputTruePeakDb, 1, true) + " dBTP" + separator
                      + "LARGEST CUT " + signedNumberText (r.maxCutDb, 1, false) + " dB" + separator
                      + "DRIVE " + signedNumberText (r.driveDb, 1, true) + " dB" + separator
                      + "CEILING " + signedNumberText (data.ceilingDb, 1, false) + " dB";
    g.setColour (Palette::lightText);
    g.setFont (plainFont (13.0f));
    g.drawText (text, Rectangle<int> (12, 26, PlotLayout::width - 24, 18), Justification::centredLeft, true);
}
} // namespace krel
