// The editor opens in a native window and closes again, as when a user opens it from a DAW.
#include "HostChecks.h"

namespace krel
{
using namespace juce;

CheckOutcome checkEditor (CheckContext& context)
{
    String error;
    auto instance = context.host.createInstance (context.sampleRate, context.blockSize, error);
    if (instance == nullptr)
        return { false, "cannot create an instance: " + error };

    instance->prepareToPlay (context.sampleRate, context.blockSize);
    if (! instance->hasEditor())
        return { false, "the plug-in says it has no editor" };

    std::unique_ptr<AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    if (editor == nullptr)
        return { false, "the editor does not open" };

    // The host puts the plug-in's view in a window of its own on the desktop.
    editor->setVisible (true);
    editor->addToDesktop (ComponentPeer::windowHasTitleBar);
    pumpMessages (500);
    const bool shown = editor->isOnDesktop() && editor->getWidth() > 0 && editor->getHeight() > 0;
    const auto size = String (editor->getWidth()) + " x " + String (editor->getHeight());

    editor.reset();
    pumpMessages (200);
    const bool closed = instance->getActiveEditor() == nullptr;
    instance->releaseResources();

    return { shown && closed, (shown ? "shown at " + size : "not shown (" + size + ")")
                                  + (closed ? String (", closed") : String (", still active after closing")) };
}
} // namespace krel
