/*
 * Hosts the plugin's content, laid out on a fixed canvas and scaled to the window, and keeps the
 * processor's meteringActive flag raised for as long as the editor exists.
 */
#include "KrelAudioProcessorEditor.h"

#include "plugin/KrelAudioProcessor.h"

namespace krel
{
KrelAudioProcessorEditor::KrelAudioProcessorEditor (KrelAudioProcessor& p)
    : AudioProcessorEditor (p), processor (p), content (p)
{
    // Raised only once the canvas is complete, so the audio thread never feeds a half-built editor.
    processor.meteringActive.store (true);

    addAndMakeVisible (content);
    setResizable (true, true);
    getConstrainer()->setFixedAspectRatio ((double) KrelContent::canvasWidth / KrelContent::canvasHeight);
    // Both limits have the same ratio (675:390 = 1800:1040).
    setResizeLimits (675, 390, 1800, 1040);
    setSize (KrelContent::canvasWidth, KrelContent::canvasHeight);
}

KrelAudioProcessorEditor::~KrelAudioProcessorEditor()
{
    processor.meteringActive.store (false);
}

void KrelAudioProcessorEditor::resized()
{
    // The aspect ratio is fixed, so the scale taken from the width also fits the height.
    const float scale = (float) getWidth() / (float) KrelContent::canvasWidth;
    content.setTransform (juce::AffineTransform::scale (scale));
    content.setBounds (0, 0, KrelContent::canvasWidth, KrelContent::canvasHeight);
}
} // namespace krel
