/*
 * Test helpers shared by the component tests. ParameterHost builds the product's parameter layout,
 * with an undo manager, inside a processor that does no audio work, so controls can attach to real
 * parameters. GestureCounter listens to one of those parameters. pictureOf and pictureOn render a
 * component to an image, and saveArtefact writes that image as a PNG. The colour helpers compare
 * pixels within a tolerance and report failures through gtest. SyntheticMouse calls a component's
 * mouse handlers directly; press must come first, because it records the down position, time and
 * buttons that later drag, release and double-click events reuse.
 */
#pragma once

// Shared by the component tests: a plain processor holding the product's parameters, pictures of
// components, colour comparison and synthesised mouse events.
#include "plugin/Parameters.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace krel
{
// The product's parameter layout in a minimal processor, so controls can be tested against real
// parameter objects, gestures and undo.
class ParameterHost : public juce::AudioProcessor
{
public:
    // The buses are stereo in and out. All audio and state overrides below are empty, so the host
    // exists only to own the parameters.
    ParameterHost() : juce::AudioProcessor (BusesProperties()
                                                .withInput ("Input", juce::AudioChannelSet::stereo())
                                                .withOutput ("Output", juce::AudioChannelSet::stereo()))
    {
    }

    // Declared before apvts so it is constructed before, and destroyed after, the tree state that
    // keeps a pointer to it.
    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState apvts { *this, &undoManager, "KREL", createParameterLayout() };

    // Takes a plain value in the parameter's own units, such as dB or percent. It converts that to
    // 0..1 through the parameter's range and sends it with setValueNotifyingHost, so listeners and
    // attachments see the change. The id must name a parameter in the layout, because the pointer
    // from getParameter is used unchecked.
    void set (const char* id, float plainValue)
    {
        auto* parameter = apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    // Reads the raw atomic, which holds the plain value rather than the normalised one.
    float value (const char* id) const { return apvts.getRawParameterValue (id)->load(); }

    // Stubs: one program, no editor, no MIDI, and state save and restore do nothing.
    const juce::String getName() const override                       { return "ParameterHost"; }
    void prepareToPlay (double, int) override                         {}
    void releaseResources() override                                  {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override                      { return 0.0; }
    bool acceptsMidi() const override                                 { return false; }
    bool producesMidi() const override                                { return false; }
    juce::AudioProcessorEditor* createEditor() override               { return nullptr; }
    bool hasEditor() const override                                   { return false; }
    int getNumPrograms() override                                     { return 1; }
    int getCurrentProgram() override                                  { return 0; }
    void setCurrentProgram (int) override                             {}
    const juce::String getProgramName (int) override                  { return {}; }
    void changeProgramName (int, const juce::String&) override        {}
    void getStateInformation (juce::MemoryBlock&) override            {}
    void setStateInformation (const void*, int) override              {}
};

// Counts host gestures and value changes of one parameter.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    // Registers in the constructor and unregisters in the destructor, so the counter must not
    // outlive the parameter it refers to.
    explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureCounter() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override { ++changes; }
    // Starts and ends are counted separately, so a test can check that every begin has a matching
    // end.
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& parameter;
    int begins = 0, ends = 0, changes = 0;
};

// The component painted alone into a transparent image (what the framework's snapshot does).
inline juce::Image pictureOf (juce::Component& component, float scale = 1.0f)
{
    // The snapshot covers the local bounds, clipped to the component, at the given scale. Areas
    // the component does not paint stay transparent.
    return component.createComponentSnapshot (component.getLocalBounds(), true, scale);
}

// The component painted over a solid ground, as it sits in the editor.
inline juce::Image pictureOn (juce::Component& component, juce::Colour ground, float scale = 1.0f)
{
    // The image is the component size times the scale, rounded. For example, 150×120 at 2.0 gives
    // 300×240. The fill comes before the transform so that it covers the whole image.
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) component.getWidth() * scale),
                       juce::roundToInt ((float) component.getHeight() * scale), true);
    juce::Graphics g (image);
    g.fillAll (ground);
    g.addTransform (juce::AffineTransform::scale (scale));
    // The second argument ignores the component's own alpha, so only colours drawn in paint reach
    // the picture.
    component.paintEntireComponent (g, true);
    return image;
}

inline juce::File artefactFile (const juce::String& name)
{
    // KREL_TEST_ARTEFACTS comes from the build. Pictures go into its "components" subfolder, which
    // is created if it is missing.
    const auto folder = juce::File (KREL_TEST_ARTEFACTS).getChildFile ("components");
    folder.createDirectory();
    return folder.getChildFile (name);
}

inline void saveArtefact (const juce::Image& image, const juce::String& name)
{
    auto file = artefactFile (name);
    // The old file is deleted first because FileOutputStream appends to an existing file instead
    // of truncating it.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    // In a void function, ASSERT_TRUE returns on failure, so nothing is written to a stream that
    // did not open.
    ASSERT_TRUE (stream.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat().writeImageToStream (image, stream);
}

// Every channel, alpha included, within the tolerance (for scanning whole pictures).
inline bool isNear (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    // Compares channel values from 0 to 255. With a tolerance of 3, 0x80 matches 0x83 but not
    // 0x84.
    const auto close = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };
    return close (actual.getAlpha(), expected.getAlpha()) && close (actual.getRed(), expected.getRed())
           && close (actual.getGreen(), expected.getGreen()) && close (actual.getBlue(), expected.getBlue());
}

// Returns an AssertionResult so that EXPECT_TRUE prints both colours in display form when they
// differ.
inline ::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    if (isNear (actual, expected, tolerance))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "colour " << actual.toDisplayString (true)
                                         << ", expected " << expected.toDisplayString (true);
}

inline ::testing::AssertionResult pixelNear (const juce::Image& image, int x, int y, juce::Colour expected,
                                             int tolerance = 3)
{
    // Adds the coordinates to the failure message.
    return colourNear (image.getPixelAt (x, y), expected, tolerance) << " at " << x << ", " << y;
}

// What a colour at some alpha looks like over an opaque ground.
inline juce::Colour over (juce::Colour ground, juce::Colour top)
{
    // Blends top over ground at top's alpha, which predicts the pixel a translucent stroke leaves
    // on a known background.
    return ground.overlaidWith (top);
}

// Mouse events delivered straight to a component, as its peer would deliver them.
class SyntheticMouse
{
public:
    // Holds a reference, so the target must outlive the mouse.
    explicit SyntheticMouse (juce::Component& target) : component (target) {}

    void press (juce::Point<float> at, juce::ModifierKeys extra = {}, int clicks = 1)
    {
        // Stored so that later drag and release events report the same mouse-down position and
        // time as this press.
        downPosition = at;
        downTime = juce::Time::getCurrentTime();
        // The left button is always added; extra supplies keys such as shift.
        buttons = extra.withFlags (juce::ModifierKeys::leftButtonModifier);
        component.mouseDown (event (at, buttons, clicks, false));
    }

    void dragTo (juce::Point<float> at, juce::ModifierKeys keys)
    {
        // The left button flag is re-added because a drag means the button is held; the dragged
        // flag is set to true.
        component.mouseDrag (event (at, keys.withFlags (juce::ModifierKeys::leftButtonModifier), 1, true));
    }

    // Keeps the keyboard modifiers from the press and strips the button, which the other overload
    // puts back.
    void dragTo (juce::Point<float> at) { dragTo (at, buttons.withoutMouseButtons()); }

    void release (juce::Point<float> at)
    {
        // Sends the modifiers from the press, left button included, with a click count of 1.
        component.mouseUp (event (at, buttons, 1, false));
    }

    void click (juce::Point<float> at, juce::ModifierKeys extra = {})
    {
        press (at, extra);
        release (at);
    }

    // Two clicks, the second one carrying the double-click, as the framework sends them.
    void doubleClick (juce::Point<float> at)
    {
        // The first click counts 1. The second press counts 2 and is followed by mouseDoubleClick,
        // then the release.
        click (at);
        press (at, {}, 2);
        component.mouseDoubleClick (event (at, buttons, 2, false));
        release (at);
    }

    void moveTo (juce::Point<float> at)
    {
        // Sends no modifiers and zero clicks, and leaves the recorded press state unchanged.
        component.mouseMove (event (at, {}, 0, false));
    }

private:
    // Both the event component and the originator are the target, and the position is in its
    // coordinates. The down position and time come from the last press, or are default values if
    // there has been no press.
    juce::MouseEvent event (juce::Point<float> at, juce::ModifierKeys mods, int clicks, bool dragged) const
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                                 juce::MouseInputSource::defaultPressure,
                                 juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation,
                                 juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                                 &component, &component, juce::Time::getCurrentTime(),
                                 downPosition, downTime, clicks, dragged);
    }

    juce::Component& component;
    juce::Point<float> downPosition;
    juce::Time downTime;
    juce::ModifierKeys buttons;
};

// Types into a text box key by key, as a user would.
inline void typeInto (juce::TextEditor& editor, const juce::String& text)
{
    // Each character becomes a KeyPress with its code as the key and itself as the text character,
    // with no modifiers.
    for (auto character : text)
        editor.keyPressed (juce::KeyPress ((int) character, {}, character));
}

// Searches direct children only, not grandchildren, and returns the first one of type Child, or
// nullptr if none matches.
template <typename Child>
Child* findChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (auto* match = dynamic_cast<Child*> (child))
            return match;

    return nullptr;
}
} // namespace krel
