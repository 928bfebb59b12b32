#pragma once

#include "components/CurveView.h"
#include "components/Knob.h"
#include "components/KrelLookAndFeel.h"
#include "components/MeterBar.h"
#include "components/PeakHistoryRing.h"
#include "components/WaveView.h"
#include "editor/LangTooltipWindow.h"
#include "editor/UndoTransactionHook.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace krel
{
class KrelAudioProcessor;

// The editor's fixed 900 x 520 canvas: builds, places and wires every control, paints the captions
// and panels, and polls the processor every 33 ms. The window scales it; nothing here depends on
// the window size.
class KrelContent : public juce::Component,
                    private juce::Timer
{
public:
    explicit KrelContent (KrelAudioProcessor&);
    ~KrelContent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    static constexpr int canvasWidth = 900, canvasHeight = 520;
    static constexpr int timerMs = 33;
    static constexpr int overHoldTicks = 60;
    static constexpr int curvePeakEntries = 40;

    // Brings mode buttons, the softness knob's dimming and the quality text in line with the parameters.
    void updateStates();
    // Presets name, A/B and undo/redo states.
    void refreshHeader();
    // Re-applies the interface language to the texts set on buttons, then repaints everything.
    void refreshLanguage();
    // Creates or destroys the tooltip window.
    void applyTips (bool on);
    void showAbout();

    // Menu result handlers (the menus call them; tests may too).
    void handleQualityMenuResult (int itemId);
    void handlePresetsMenuResult (int itemId, const juce::Array<juce::File>& files, const juce::File& folder);
    void openPresetsFolder (const juce::File& folder);
    void launchSaveDialog (const juce::File& folder);

    // One refresh tick (what the timer runs).
    void tick()   { timerCallback(); }

    // Read access for tests.
    const PeakHistoryRing& getHistory() const noexcept   { return history; }
    int getOverCountdown() const noexcept                { return overCountdown; }
    juce::AlertWindow* getAboutWindow() const noexcept   { return aboutWindow.get(); }
    LangTooltipWindow* getTooltipWindow() const noexcept { return tooltipWindow.get(); }

    KrelAudioProcessor& processor;
    KrelLookAndFeel lookAndFeel;
    std::unique_ptr<LangTooltipWindow> tooltipWindow;
    std::unique_ptr<juce::Drawable> emblem;
    PeakHistoryRing history;

    WaveView waveView;
    CurveView curveView;
    Knob ceilingKnob, softnessKnob, gainKnob;
    MeterBar inMeter { "IN" }, outMeter { "OUT" };
    std::array<juce::TextButton, 4> modeButtons;
    juce::TextButton deltaButton { "DELTA" };
    juce::TextButton qualityButton, languageButton, presetsButton, aButton { "A" }, bButton { "B" },
                     undoButton, redoButton, tipsButton { "?" };
    std::unique_ptr<juce::FileChooser> fileChooser;
    std::unique_ptr<juce::ButtonParameterAttachment> deltaAttachment;
    std::unique_ptr<juce::AlertWindow> aboutWindow;
    int overCountdown = 0;

private:
    void timerCallback() override;
    void showQualityMenu();
    void showPresetsMenu();

    UndoTransactionHook transactionHook;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KrelContent)
};
} // namespace krel
