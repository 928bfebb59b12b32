/*
 * Builds the editor's Knob, WaveView and CurveView on a real KrelAudioProcessor's parameter tree.
 * Each test checks that turning, dragging or painting a control writes or reads that processor's
 * own parameters. The fixture's value() reads the raw atomic value straight from apvts, so a check
 * sees exactly what the control stored.
 */
#include "ComponentTestSupport.h"

#include "components/CurveView.h"
#include "components/Knob.h"
#include "components/NumberText.h"
#include "components/Palette.h"
#include "components/WaveView.h"
#include "plugin/KrelAudioProcessor.h"

namespace krel
{
// The editor builds its controls on the processor's parameter tree; they must drive and read the
// processor's own parameters.
namespace
{
    struct ProcessorBinding : ::testing::Test
    {
        KrelAudioProcessor processor;
        PeakHistoryRing history;

        float value (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }
    };

    TEST_F (ProcessorBinding, KnobTurnsTheProcessorsParameter)
    {
        Knob knob (processor.apvts, ParamIDs::gain, "GANANCIA", "GAIN", Palette::lightText,
                   [] (double v) { return signedNumberText (v, 1, true); }, nullptr, nullptr);
        knob.setBounds (0, 0, 84, 112);
        // The gain knob is expected to be bipolar, centred on zero rather than starting at its
        // minimum.
        EXPECT_TRUE (knob.isBipolar());

        // Synchronous notification stores the value in the parameter before the check runs.
        knob.getSlider().setValue (6.0, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (value (ParamIDs::gain), 6.0f);
    }

    TEST_F (ProcessorBinding, WaveViewDragsTheProcessorsCeiling)
    {
        WaveView view (processor.apvts, history);
        view.setBounds (0, 0, 774, 316);
        const auto plot = WaveGeometry::forSize (774, 316);

        SyntheticMouse mouse (view);
        // The press lands on the 0 dB line, where the processor's default ceiling is drawn, so it
        // grabs the line.
        mouse.press ({ 300.0f, plot.yForDb (0.0f) });
        mouse.dragTo ({ 300.0f, plot.yForDb (-10.0f) });
        mouse.release ({ 300.0f, plot.yForDb (-10.0f) });
        // The tolerance allows for the step between a pixel position and its dB value.
        EXPECT_NEAR (value (ParamIDs::ceiling), -10.0f, 0.006f);
    }

    TEST_F (ProcessorBinding, CurveViewReadsTheProcessorsMode)
    {
        processor.setParameterValue (ParamIDs::mode, 1.0f);   // CLASSIC shapes even quiet peaks
        CurveView view (processor.apvts);
        view.setBounds (0, 0, 150, 120);
        view.inputPeak = 0.05f;

        const auto image = pictureOf (view);
        int blue = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                blue += isNear (image.getPixelAt (x, y), Palette::blueAccent, 2) ? 1 : 0;
        // More than 20 pixels must match the blue accent, allowing the dot's antialiased edge.
        EXPECT_GT (blue, 20) << "the dot is blue";
    }
}
} // namespace krel
