/*
 * A rotary parameter control. A child slider attached to one parameter takes the mouse, while the
 * Knob paints the caption, value text, track, value arc and body around the slider's bounds.
 * resized and paint each compute the same caption and value strips, so the two must be changed
 * together. A double-click opens a value editor filled with the current value text. The entered
 * number is set on the slider inside a drag notification, so the host receives a gesture.
 */
#include "Knob.h"

#include "Fonts.h"
#include "NumberText.h"
#include "Palette.h"
#include "editor/Texts.h"
#include "state/Settings.h"

namespace krel
{
// Slider property; when true, paint draws a ring of scale dots and uses a wider dial margin.
const juce::Identifier Knob::scaleProperty { "scale" };

namespace
{
    // Angle 0 points straight up and angles grow clockwise, because y decreases with the cosine.
    juce::Point<float> pointOnCircle (juce::Point<float> centre, float radius, float angle)
    {
        return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
    }

    // Tooltip in one language, followed by the shared help line in the same language.
    juce::String knobTooltip (const char* tooltip, const BilingualText& helpLine, bool english)
    {
        return utf8 (tooltip) + helpLine.in (english);
    }
}

Knob::Knob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID,
            const char* spanish, const char* english, juce::Colour accent,
            ValueToText toText, const char* spanishTooltip, const char* englishTooltip)
    : spanishName (spanish),
      englishName (english),
      accentColour (accent),
      valueToText (std::move (toText))
{
    // The same start and end angles drive the painted arc, so mouse mapping and drawing agree; the
    // last argument stops the drag at the ends.
    slider.setRotaryParameters (startAngle, endAngle, true);

    // With no parameter of that ID there is no attachment, and the slider keeps its own default
    // range.
    if (auto* parameter = state.getParameter (parameterID))
        attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, slider, state.undoManager);

    // Read after the attachment has set the range: a -12..+12 range is bipolar, a 0..100 range is
    // not.
    bipolar = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;

    // The attachment installs a return-to-default; neither a double-click nor an Alt-click may reset.
    slider.setDoubleClickReturnValue (false, 0.0);

    // Every value change, whether from the mouse or the host, repaints the whole knob, because the
    // arc and text are drawn here rather than by the slider.
    slider.onValueChange = [this] { repaint(); };
    slider.onDoubleClick = [this] { showValueEditor(); };

    slider.setTooltip (bilingual (knobTooltip (spanishTooltip, Texts::knobHelpLine, false),
                                  knobTooltip (englishTooltip, Texts::knobHelpLine, true)));
    addAndMakeVisible (slider);

    valueEditor.onValueEntered = [this] (double value)
    {
        // The slider limits the value to its range and interval. The attachment passes a value set
        // outside a drag to the host without any gesture, so frame it as one, as the wheel does.
        const juce::Slider::ScopedDragNotification gesture (slider);
        slider.setValue (value, juce::sendNotificationSync);
    };
    // Hidden until showValueEditor opens it.
    addChildComponent (valueEditor);
}

void Knob::resized()
{
    // Height is split from the top: a caption of up to 16 px, a value strip of up to 18 px at the
    // bottom, and the rest for a square dial centred across. For example, 80x100 gives a 66 px
    // dial at x 7, y 16.
    const auto w = getWidth();
    const auto h = getHeight();
    const auto captionHeight = juce::jmin (h, 16);
    const auto rest = h - captionHeight;
    const auto valueHeight = juce::jmin (rest, 18);
    const auto dialHeight = rest - valueHeight;
    const auto side = juce::jmin (dialHeight, w);

    slider.setBounds ((w - side) / 2, captionHeight + (dialHeight - side) / 2, side, side);
    // The editor covers the value text strip, inset 4 px on each side.
    valueEditor.setBounds (4, h - valueHeight, juce::jmax (0, w - 8), valueHeight);
}

void Knob::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto captionHeight = juce::jmin (h, 16);
    const auto valueHeight = juce::jmin (h - captionHeight, 18);
    // Dimmed knobs fade the text to 35% and the dial to 30%.
    const auto textAlpha = dimmed ? 0.35f : 1.0f;
    const auto dialAlpha = dimmed ? 0.3f : 1.0f;

    // Caption and value.
    g.setColour (Palette::dimText.withAlpha (textAlpha));
    g.setFont (boldFont (10.0f));
    g.drawText (utf8 (isEnglish() ? englishName : spanishName), 0, 0, w, captionHeight,
                juce::Justification::centred, true);

    g.setColour (Palette::lightText.withAlpha (textAlpha));
    g.setFont (plainFont (12.0f));
    g.drawText (valueToText ? valueToText (slider.getValue()) : juce::String(),
                0, h - valueHeight, w, valueHeight, juce::Justification::centred, true);

    // Dial geometry.
    const auto hasScale = (bool) slider.getProperties().getWithDefault (scaleProperty, false);
    // The extra pixel of margin leaves room for the scale dots drawn outside the track.
    const auto margin = hasScale ? 5.0f : 4.0f;
    const auto dial = slider.getBounds().toFloat().reduced (margin);
    // Radius comes from the shorter side of the reduced bounds and is never negative.
    const auto radius = 0.5f * juce::jmax (0.0f, juce::jmin (dial.getWidth(), dial.getHeight()));
    const auto centre = dial.getCentre();
    // Proportion 0 gives startAngle, 1 gives startAngle + sweepAngle, and 0.5 points midway.
    const auto valueAngle = startAngle + sweepAngle * (float) slider.valueToProportionOfLength (slider.getValue());
    // Thickness is 11% of the radius, held between 2.5 and 4.5 px.
    const auto trackThickness = juce::jlimit (2.5f, 4.5f, radius * 0.11f);
    const auto hovered = slider.isMouseOverOrDragging();
    const juce::PathStrokeType arcStroke (trackThickness, juce::PathStrokeType::curved,
                                          juce::PathStrokeType::rounded);

    if (hasScale)
    {
        g.setColour (Palette::dimText.withAlpha (0.7f * dialAlpha));

        for (int i = 0; i <= 10; ++i)
        {
            // Eleven dots at tenths of the sweep, 4.5 px outside the track.
            const auto dot = pointOnCircle (centre, radius + 4.5f, startAngle + sweepAngle * (float) i / 10.0f);
            g.fillEllipse (dot.x - 1.3f, dot.y - 1.3f, 2.6f, 2.6f);
        }
    }

    juce::Path track;
    track.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, startAngle, endAngle, true);
    g.setColour (Palette::knobTrack().withAlpha (dialAlpha));
    g.strokePath (track, arcStroke);

    // The value arc grows from the zero point on a range with both signs, else from the start.
    const auto arcStart = bipolar ? startAngle + sweepAngle * (float) slider.valueToProportionOfLength (0.0)
                                  : startAngle;

    // An arc under 0.01 rad is skipped, so a value sitting at the arc's origin draws no sliver.
    if (std::abs (valueAngle - arcStart) > 0.01f)
    {
        juce::Path arc;
        // Ordering the ends with min and max lets a negative value on a bipolar range draw its arc
        // from the zero point backwards.
        arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f,
                           juce::jmin (arcStart, valueAngle), juce::jmax (arcStart, valueAngle), true);
        const auto arcColour = hovered ? accentColour.brighter (0.15f) : accentColour;
        g.setColour (arcColour.withMultipliedAlpha (dialAlpha));
        g.strokePath (arc, arcStroke);
    }

    if (bipolar)
    {
        // A small dot marks the zero point on the track, sized to 70% of the track thickness.
        const auto mark = pointOnCircle (centre, radius, arcStart);
        const auto diameter = 0.7f * trackThickness;
        g.setColour (Palette::dimText.withAlpha (dialAlpha));
        g.fillEllipse (mark.x - 0.5f * diameter, mark.y - 0.5f * diameter, diameter, diameter);
    }

    // Body with a dark rim and a faint inner highlight.
    const auto body = 0.69f * radius;
    // The body is 69% of the radius and is lighter while hovered or dragged.
    g.setColour ((hovered ? Palette::knobBodyHover() : Palette::raisedPanel).withAlpha (dialAlpha));
    g.fillEllipse (centre.x - body, centre.y - body, 2.0f * body, 2.0f * body);
    g.setColour (juce::Colours::black.withAlpha (0.45f * dialAlpha));
    g.drawEllipse (centre.x - body, centre.y - body, 2.0f * body, 2.0f * body, 1.0f);
    // The inner highlight ring is 3 px narrower, held at zero for very small dials.
    const auto innerDiameter = juce::jmax (0.0f, 2.0f * body - 3.0f);
    g.setColour (juce::Colours::white.withAlpha (0.06f * dialAlpha));
    g.drawEllipse (centre.x - 0.5f * innerDiameter, centre.y - 0.5f * innerDiameter,
                   innerDiameter, innerDiameter, 1.0f);

    // The pointer runs from 25% to 92% of the body radius along the value angle, with thickness
    // scaled to the radius between 2 and 3.2 px.
    const auto pointerFrom = pointOnCircle (centre, 0.25f * body, valueAngle);
    const auto pointerTo = pointOnCircle (centre, 0.92f * body, valueAngle);
    g.setColour (Palette::lightText.withAlpha (dialAlpha));
    g.drawLine ({ pointerFrom, pointerTo }, juce::jlimit (2.0f, 3.2f, radius * 0.08f));
}

void Knob::showValueEditor()
{
    // Filled with the displayed text, or with the raw number when there is no formatter.
    auto text = valueToText ? valueToText (slider.getValue()) : juce::String (slider.getValue());

    // Everything from the first space on is dropped, so a text such as "12.0 ms" becomes "12.0".
    if (text.containsChar (' '))
        text = text.upToFirstOccurrenceOf (" ", false, false);

    // The character returned by minusSign() is replaced with ASCII '-', so the field starts with a
    // plain sign.
    text = text.replace (minusSign(), "-");

    valueEditor.open (text);
}
} // namespace krel
