#include "Checks.h"
#include "HostedPlugin.h"

void checkEditor (juce::AudioPluginInstance& plugin, CheckLog& log)
{
    log.expect (plugin.hasEditor(), "has an editor");
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    if (! log.expect (editor != nullptr, "editor opens"))
        return;

    // On the desktop the host attaches the plug-in's view to a native window, as a DAW does.
    editor->setVisible (true);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    hosted::pumpMessages (500);
    log.expect (editor->isOnDesktop() && editor->getWidth() > 0 && editor->getHeight() > 0, "editor shown with a size",
                juce::String (editor->getWidth()) + " x " + juce::String (editor->getHeight()));

    editor.reset();
    hosted::pumpMessages (200);
    log.expect (plugin.getActiveEditor() == nullptr, "editor closes");
}
