/*
 * Builds the plug-in's fixed-size control surface and keeps it in step with the processor. The
 * constructor creates the knobs, buttons, meters and displays. It wires their clicks to parameter
 * writes, undo, A/B slots and menus, then starts the timer. Each tick drains the processor's peak
 * readings into the history ring, feeds the curve dot and the meters, holds the over-ceiling
 * warning and re-syncs the button states. Menus and dialogs open asynchronously and call back
 * through a SafePointer, so a result that arrives after the component is gone is dropped.
 */
#include "KrelContent.h"

#include "components/ButtonAccent.h"
#include "components/Emblem.h"
#include "components/Fonts.h"
#include "components/NumberText.h"
#include "components/Palette.h"
#include "editor/Texts.h"
#include "dsp/DecibelScale.h"
#include "plugin/KrelAudioProcessor.h"
#include "plugin/Parameters.h"
#include "state/FactoryPresets.h"
#include "state/Settings.h"
#include "state/UserPresets.h"

namespace krel
{
using namespace juce;

namespace
{
    // Popup item IDs. Zero is never used because a menu reports 0 when dismissed. Each block
    // leaves room for nine quality choices: render item 201 + q is choice q and stores q + 1,
    // while 200 stores 0.
    enum MenuIds
    {
        qualityBase = 100,
        renderSame = 200,
        renderBase = 201,
        phaseLinear = 300,
        phaseMinimum = 301,
        presetInit = 1,
        presetNoneYet = 2,
        presetSave = 3,
        presetOpenFolder = 4,
        factoryBase = 500,
        userBase = 1000
    };

    // Area holding both meters, the over-ceiling warning and the latency readout; the timer
    // repaints only this rectangle.
    const Rectangle<int> meterPanel { 796, 52, 90, 316 };
    // A click in this area on the canvas itself opens the about panel; it spans the emblem and the
    // title.
    const Rectangle<int> titleHotArea { 14, 8, 150, 34 };

    // Reads the value from the tree's atomic with no null check on the returned pointer, so the id
    // must name an existing parameter.
    float rawValue (KrelAudioProcessor& p, const char* id)
    {
        return p.apvts.getRawParameterValue (id)->load();
    }

    // Choice parameters hold whole numbers, so the cast truncates; for example, 2.0f gives index
    // 2.
    int parameterIndex (KrelAudioProcessor& p, const char* id)
    {
        return (int) rawValue (p, id);
    }

    // Number text followed by the suffix in the current language; each knob's value formatter
    // calls this.
    String knobValue (double v, int decimals, bool plus, const BilingualText& suffix)
    {
        return signedNumberText (v, decimals, plus) + suffix.current();
    }
}

//==============================================================================
KrelContent::KrelContent (KrelAudioProcessor& p)
    : processor (p),
      waveView (p.apvts, history),
      curveView (p.apvts),
      ceilingKnob (p.apvts, ParamIDs::ceiling, Texts::ceilingName.spanish, Texts::ceilingName.english, Palette::blueAccent,
                   [] (double v) { return knobValue (v, 1, false, Texts::ceilingSuffix); },
                   Texts::ceilingTip.spanish, Texts::ceilingTip.english),
      softnessKnob (p.apvts, ParamIDs::softness, Texts::softnessName.spanish, Texts::softnessName.english, Palette::paleGrey,
                    [] (double v) { return knobValue (v, 0, false, Texts::softnessSuffix); },
                    Texts::softnessTip.spanish, Texts::softnessTip.english),
      gainKnob (p.apvts, ParamIDs::gain, Texts::gainName.spanish, Texts::gainName.english, Palette::lightText,
                [] (double v) { return knobValue (v, 1, true, Texts::gainSuffix); },
                Texts::gainTip.spanish, Texts::gainTip.english),
      undoButton (utf8 (Texts::undoButton.english)),
      redoButton (utf8 (Texts::redoButton.english)),
      transactionHook (p)
{
    // Only the ceiling slider gets this property; the other two knobs are left without it.
    ceilingKnob.getSlider().getProperties().set (Knob::scaleProperty, true);
    // Children without a look-and-feel of their own take this one from their parent; the
    // destructor must clear it before lookAndFeel is destroyed.
    setLookAndFeel (&lookAndFeel);
    // May leave emblem null, which paint checks for.
    emblem = loadEmblem();

    for (auto* c : std::initializer_list<Component*> { &waveView, &curveView, &ceilingKnob, &softnessKnob, &gainKnob,
                                                       &inMeter, &outMeter })
        addAndMakeVisible (c);

    // Each tooltip holds both languages joined by the separator; the tooltip window picks one part
    // when the tip is shown.
    curveView.setTooltip (bilingual (Texts::curveTip));
    inMeter.setTooltip (bilingual (Texts::inMeterTip));
    outMeter.setTooltip (bilingual (Texts::outMeterTip));

    // Button i stands for mode value i, in the same order as Texts::modeNames and Texts::modeTips.
    for (int i = 0; i < 4; ++i)
    {
        auto& b = modeButtons[(size_t) i];
        ButtonAccent::set (b, Palette::blueAccent);
        b.setTooltip (bilingual (Texts::modeTips[i]));
        // Not a radio group: the toggle state follows the parameter in updateStates.
        b.onClick = [this, i] { processor.setParameterValue (ParamIDs::mode, (float) i); updateStates(); };
        addAndMakeVisible (b);
    }

    ButtonAccent::set (deltaButton, Palette::blueAccent);
    deltaButton.setClickingTogglesState (true);
    deltaButton.setTooltip (bilingual (Texts::deltaTip));
    // If the tree has no delta parameter, the button still toggles but writes nothing.
    if (auto* deltaParameter = processor.apvts.getParameter (ParamIDs::delta))
    {
        // The attachment writes clicks to the parameter through the undo manager and moves the
        // button when the parameter changes.
        deltaAttachment = std::make_unique<ButtonParameterAttachment> (*deltaParameter, deltaButton,
                                                                       processor.apvts.undoManager);
        // Pulls the parameter's current value into the button before the first paint.
        deltaAttachment->sendInitialUpdate();
    }

    // Header.
    qualityButton.setTooltip (bilingual (Texts::qualityTip));
    qualityButton.onClick = [this] { showQualityMenu(); };

    languageButton.setTooltip (bilingual (Texts::languageTip));
    // Flips the stored language setting, then re-sets every caption that depends on it.
    languageButton.onClick = [this] { setEnglish (! isEnglish()); refreshLanguage(); };

    presetsButton.setTooltip (bilingual (Texts::presetsTip));
    presetsButton.onClick = [this] { showPresetsMenu(); };

    aButton.setTooltip (bilingual (Texts::aTip));
    // Switching slots changes the preset name and the slot toggles, so the header is refreshed and
    // the whole canvas is repainted.
    aButton.onClick = [this] { processor.getState().getABSlots().select (0); refreshHeader(); repaint(); };
    bButton.setTooltip (bilingual (Texts::bTip));
    bButton.onClick = [this] { processor.getState().getABSlots().select (1); refreshHeader(); repaint(); };

    undoButton.setTooltip (bilingual (Texts::undoTip));
    // The enabled states of undo and redo catch up on the next timer tick.
    undoButton.onClick = [this] { processor.undoManager.undo(); };
    redoButton.setTooltip (bilingual (Texts::redoTip));
    redoButton.onClick = [this] { processor.undoManager.redo(); };

    ButtonAccent::set (tipsButton, Palette::dimText);
    tipsButton.setClickingTogglesState (true);
    // Starts from the stored setting without firing onClick.
    tipsButton.setToggleState (areTipsEnabled(), dontSendNotification);
    tipsButton.setTooltip (bilingual (Texts::tipsTip));
    tipsButton.onClick = [this]
    {
        // The button has already toggled when onClick runs, so its state is the new choice; it is
        // stored first and then applied.
        const bool on = tipsButton.getToggleState();
        setTipsEnabled (on);
        applyTips (on);
    };

    for (auto* c : std::initializer_list<Component*> { &deltaButton, &qualityButton, &languageButton, &presetsButton,
                                                       &aButton, &bButton, &undoButton, &redoButton, &tipsButton })
        addAndMakeVisible (c);

    // Creates the tooltip window now if the setting has tips on.
    applyTips (areTipsEnabled());
    // Needed so that keyPressed receives the Ctrl shortcuts.
    setWantsKeyboardFocus (true);
    // Passing true also delivers the events of every nested child, so the hook sees presses on
    // knobs and buttons as well as on the canvas.
    addMouseListener (&transactionHook, true);
    // Sets the language-dependent captions and the first toggle states before anything is shown.
    refreshLanguage();
    refreshHeader();
    // Started last, after every member the tick touches is set up.
    startTimer (timerMs);
}

KrelContent::~KrelContent()
{
    // Stopped first so that no tick reads the processor or repaints during teardown.
    stopTimer();
    removeMouseListener (&transactionHook);
    // Windows drawn with lookAndFeel go before it is cleared; JUCE asserts when a look-and-feel is
    // deleted while still in use.
    aboutWindow.reset();
    fileChooser.reset();
    tooltipWindow.reset();
    setLookAndFeel (nullptr);
}

//==============================================================================
void KrelContent::resized()
{
    // Header row: every control sits at y = 14 with a height of 22.
    presetsButton.setBounds (236, 14, 150, 22);
    aButton.setBounds (392, 14, 24, 22);
    bButton.setBounds (418, 14, 24, 22);
    undoButton.setBounds (450, 14, 22, 22);
    redoButton.setBounds (474, 14, 22, 22);
    qualityButton.setBounds (700, 14, 46, 22);
    languageButton.setBounds (822, 14, 36, 22);
    tipsButton.setBounds (862, 14, 24, 22);

    // curveView lies inside waveView's area and is added after it, so it draws on top.
    waveView.setBounds (14, 52, 774, 316);
    curveView.setBounds (28, 86, 150, 120);
    // Both meters sit inside meterPanel, 10 px in from its left and top edges.
    inMeter.setBounds (806, 60, 32, 250);
    outMeter.setBounds (844, 60, 32, 250);

    ceilingKnob.setBounds (24, 382, 104, 120);
    // Four buttons 62 px wide at a 64 px step leave 2 px gaps: x = 142, 206, 270, 334.
    for (int i = 0; i < 4; ++i)
        modeButtons[(size_t) i].setBounds (142 + 64 * i, 410, 62, 24);
    softnessKnob.setBounds (430, 386, 84, 112);
    gainKnob.setBounds (540, 386, 84, 112);
    deltaButton.setBounds (790, 422, 80, 26);
}

void KrelContent::paint (Graphics& g)
{
    // The language is read once, so every caption in this pass uses the same one.
    const bool english = isEnglish();
    g.fillAll (Palette::background);

    if (emblem != nullptr)
        emblem->drawWithin (g, { 14.0f, 10.0f, 30.0f, 30.0f }, RectanglePlacement::centred, 1.0f);

    g.setColour (Palette::lightText);
    g.setFont (Font (26.0f, Font::bold).withExtraKerningFactor (0.12f));
    g.drawText (Texts::title.in (english), 52, 8, 100, 34, Justification::centredLeft, true);

    g.setColour (Palette::dimText);
    g.setFont (boldFont (11.0f));
    g.drawText (Texts::subtitle.in (english), 130, 8, 100, 34, Justification::centredLeft, true);
    g.drawText (Texts::qualityCaption.in (english), 640, 14, 56, 22, Justification::centredRight, true);

    g.setColour (Palette::panel);
    g.fillRoundedRectangle (meterPanel.toFloat(), 3.0f);

    // When the rate reads 0, 48000 Hz is used so the division has a nonzero divisor. For example,
    // 96 samples at 48000 Hz shows 2.0.
    const double rate = processor.getSampleRate() > 0.0 ? processor.getSampleRate() : 48000.0;
    g.setFont (Font (Font::getDefaultMonospacedFontName(), 10.0f, Font::plain));
    g.setColour (Palette::dimText);
    g.drawText (String (processor.getLatencySamples() * 1000.0 / rate, 1) + Texts::latencySuffix.in (english),
                796, 350, 90, 18, Justification::centred, true);

    // Drawn while the hold countdown set by timerCallback is running.
    if (overCountdown > 0)
    {
        g.setColour (Palette::red);
        g.setFont (boldFont (10.0f));
        // The text carries its own line break, and up to two lines fit the 90 x 30 box.
        g.drawFittedText (Texts::overCeiling.in (english), 796, 316, 90, 30, Justification::centred, 2, 0.0f);
    }

    g.setColour (Palette::panel);
    // Bottom panel behind the knobs and the mode buttons.
    g.fillRoundedRectangle (14.0f, 378.0f, 872.0f, 128.0f, 3.0f);

    g.setColour (Palette::dimText);
    g.setFont (boldFont (10.0f));
    g.drawText (Texts::modeCaption.in (english), 142, 390, 200, 16, Justification::centredLeft, true);
}

//==============================================================================
void KrelContent::timerCallback()
{
    // Reads the processor's peak readings in batches of up to 256 until none remain.
    PeakHistoryEntry batch[256];
    const bool frozen = waveView.freezeButton.getToggleState();
    // While frozen, the readings are still read and then dropped. The picture stays still and
    // nothing is held back for later.
    for (int n; (n = processor.readPeakHistory (batch, 256)) > 0;)
        if (! frozen)
            for (int i = 0; i < n; ++i)
                history.append (batch[i]);

    float peak = 0.0f;
    // Input peak over the newest entries, at most curvePeakEntries of them. inMin is negated so
    // negative swings count: inMax 0.5 with inMin -0.8 gives 0.8.
    for (int age = 0; age < std::min (history.count, curvePeakEntries); ++age)
    {
        const auto& e = history.newest (age);
        peak = std::max ({ peak, e.inMax, -e.inMin });
    }
    curveView.inputPeak = peak;
    curveView.repaint();
    waveView.repaint();

    // exchange takes the highest value since the last tick and resets it to silence, so each tick
    // shows only new peaks.
    inMeter.setLevel (processor.inputPeakDb.exchange (DecibelScale::silenceDb));

    // With delta on, the meter gets no gain offset; otherwise the gain parameter's value is used
    // as the offset in dB.
    const bool deltaOn = ParamRead::isOn (rawValue (processor, ParamIDs::delta));
    outMeter.offsetDb = deltaOn ? 0.0f : rawValue (processor, ParamIDs::gain);
    outMeter.setLevel (processor.outputPeakDb.exchange (DecibelScale::silenceDb));

    // A new over clears the flag and restarts the hold: 60 ticks of 33 ms keep the warning up for
    // about 2 s after the last over.
    if (processor.overCeiling.exchange (false))
        overCountdown = overHoldTicks;
    else if (overCountdown > 0)
        --overCountdown;

    // Parameter changes that did not come through these buttons reach them here.
    updateStates();
    refreshHeader();
    // Only the meter panel changes every tick; the rest of the canvas is repainted when something
    // asks for it.
    repaint (meterPanel);
}

void KrelContent::updateStates()
{
    // The single button whose index equals the mode is lit; dontSendNotification keeps onClick
    // from firing.
    const int mode = ParamRead::mode (rawValue (processor, ParamIDs::mode));
    for (int i = 0; i < 4; ++i)
        modeButtons[(size_t) i].setToggleState (mode == i, dontSendNotification);

    const bool dim = mode == 0;   // softness has no effect in HARD
    // Repaints only on a change, since this runs on every tick.
    if (softnessKnob.dimmed != dim)
    {
        softnessKnob.dimmed = dim;
        softnessKnob.repaint();
    }

    // The quality index picks the caption from the same list the menu shows. The text is set only
    // when it differs, to avoid a repaint each tick.
    const auto text = qualityChoices()[ParamRead::quality (rawValue (processor, ParamIDs::quality))];
    if (qualityButton.getButtonText() != text)
        qualityButton.setButtonText (text);
}

void KrelContent::refreshHeader()
{
    const auto name = processor.getState().getPresetName();
    // An empty name shows the generic caption in the current language.
    presetsButton.setButtonText (name.isEmpty() ? Texts::presetsButton.current() : name);

    const int slot = processor.getState().getABSlots().getCurrent();
    aButton.setToggleState (slot == 0, dontSendNotification);
    bButton.setToggleState (slot == 1, dontSendNotification);

    // Polled each tick, because an edit from any control changes what can be undone.
    undoButton.setEnabled (processor.undoManager.canUndo());
    redoButton.setEnabled (processor.undoManager.canRedo());
}

void KrelContent::refreshLanguage()
{
    const bool english = isEnglish();
    // The caption names the language now in use.
    const auto languageText = Texts::languageButton.in (english);
    if (languageButton.getButtonText() != languageText)
        languageButton.setButtonText (languageText);

    waveView.refreshFreezeText();

    for (int i = 0; i < 4; ++i)
        modeButtons[(size_t) i].setButtonText (Texts::modeNames[i].in (english));

    // Also re-sets the quality caption.
    updateStates();

    repaint();
    // Children are repainted as well, so any text they draw is redrawn in the new language.
    for (auto* child : getChildren())
        child->repaint();
}

void KrelContent::applyTips (bool on)
{
    // Destroying the window removes every tooltip, and a repeated call with on keeps the existing
    // window. 600 is the delay in ms before a tip appears.
    if (! on)
        tooltipWindow.reset();
    else if (tooltipWindow == nullptr)
        tooltipWindow = std::make_unique<LangTooltipWindow> (this, 600);
}

//==============================================================================
void KrelContent::mouseDown (const MouseEvent& e)
{
    // The undo transaction is opened by transactionHook; here only the title opens the about panel.
    if (e.eventComponent == this && titleHotArea.contains (e.getPosition()))
        showAbout();
}

bool KrelContent::keyPressed (const KeyPress& key)
{
    // Without Ctrl the key is not handled here; returning false passes it on.
    if (! key.getModifiers().isCtrlDown())
        return false;

    // Uppercased so that z and Z compare the same, with or without Shift.
    const auto code = CharacterFunctions::toUpperCase ((juce_wchar) key.getKeyCode());
    if (code == 'Z')
    {
        // Ctrl + Shift + Z redoes and Ctrl + Z undoes.
        if (key.getModifiers().isShiftDown())
            processor.undoManager.redo();
        else
            processor.undoManager.undo();
        return true;
    }
    if (code == 'Y')
    {
        processor.undoManager.redo();
        return true;
    }
    // Other Ctrl keys are passed on.
    return false;
}

void KrelContent::showAbout()
{
    const bool english = isEnglish();
    // The literals carry their own spacing and line breaks; the version comes from the build
    // macro.
    const auto message = Texts::aboutNamePrefix.in (english) + JucePlugin_VersionString
                         + Texts::aboutMakerLine.in (english) + Texts::aboutDescription.in (english);

    // A new panel replaces and destroys any panel already open.
    aboutWindow = std::make_unique<AlertWindow> (Texts::aboutTitle.in (english), message,
                                                 MessageBoxIconType::NoIcon, this);
    aboutWindow->setLookAndFeel (&lookAndFeel);
    // Escape presses the only button, which returns 0.
    aboutWindow->addButton (Texts::aboutClose.in (english), 0, KeyPress (KeyPress::escapeKey));

    // Raw pointer kept so the callback can tell this panel apart from a later one.
    auto* panel = aboutWindow.get();
    SafePointer<KrelContent> safeThis (this);
    // deleteWhenDismissed is false because aboutWindow owns the panel; the callback frees it by
    // resetting the pointer.
    aboutWindow->enterModalState (true, ModalCallbackFunction::create ([safeThis, panel] (int)
    {
        // Only the panel this callback belongs to; a newer one may have replaced it.
        if (safeThis != nullptr && safeThis->aboutWindow.get() == panel)
            safeThis->aboutWindow.reset();
    }), false);
}

//==============================================================================
void KrelContent::showQualityMenu()
{
    const bool english = isEnglish();
    // Current choices, used to tick the matching items.
    const int quality = parameterIndex (processor, ParamIDs::quality);
    const int render = parameterIndex (processor, ParamIDs::renderQuality);
    const int phase = parameterIndex (processor, ParamIDs::phase);
    const auto& choices = qualityChoices();

    PopupMenu menu;
    // Item qualityBase + q selects choice q, so the fourth choice is item 103.
    for (int q = 0; q < choices.size(); ++q)
        menu.addItem (qualityBase + q, choices[q], true, quality == q);
    menu.addSeparator();

    PopupMenu renderMenu;
    // Render value 0 means the same as live quality; choice q is stored as q + 1.
    renderMenu.addItem (renderSame, Texts::renderSame.in (english), true, render == 0);
    for (int q = 0; q < choices.size(); ++q)
        renderMenu.addItem (renderBase + q, choices[q], true, render == q + 1);
    menu.addSubMenu (Texts::renderMenu.in (english), renderMenu);

    PopupMenu phaseMenu;
    phaseMenu.addItem (phaseLinear, Texts::phaseLinear.in (english), true, phase == 0);
    phaseMenu.addItem (phaseMinimum, Texts::phaseMinimum.in (english), true, phase == 1);
    menu.addSubMenu (Texts::phaseMenu.in (english), phaseMenu);

    // The handler may run after the editor closed (hosts dismiss menus with 0 just before deleting it).
    SafePointer<KrelContent> safeThis (this);
    menu.showMenuAsync (PopupMenu::Options().withTargetComponent (&qualityButton),
                        [safeThis] (int result)
                        {
                            // A result that arrives after the component is deleted does nothing.
                            if (safeThis != nullptr)
                                safeThis->handleQualityMenuResult (result);
                        });
}

void KrelContent::handleQualityMenuResult (int itemId)
{
    // Each block accepts offsets 0 to 8, so item 203 stores render value 3, which is choice 2. The
    // 0 from a dismissed menu matches no block and only re-syncs the states.
    if (itemId >= qualityBase && itemId <= qualityBase + 8)
        processor.setParameterValue (ParamIDs::quality, (float) (itemId - qualityBase));
    else if (itemId >= renderSame && itemId <= renderBase + 8)
        processor.setParameterValue (ParamIDs::renderQuality, (float) (itemId - renderSame));
    else if (itemId == phaseLinear || itemId == phaseMinimum)
        processor.setParameterValue (ParamIDs::phase, (float) (itemId - phaseLinear));

    updateStates();
}

void KrelContent::showPresetsMenu()
{
    const bool english = isEnglish();
    const auto folder = getUserPresetsFolder();
    // The file list is taken once and captured by the handler, so item userBase + j means files[j]
    // even if the folder changes while the menu is open.
    const auto files = findUserPresetFiles();

    PopupMenu menu;
    menu.addSectionHeader (Texts::factoryHeader.in (english));
    for (int i = 0; i < getNumFactoryPresets(); ++i)
        menu.addItem (factoryBase + i, getFactoryPresetName (i, english));
    // Init is listed after the factory items but keeps its own ID, 1.
    menu.addItem (presetInit, Texts::initItem.in (english));

    menu.addSeparator();
    menu.addSectionHeader (Texts::myPresetsHeader.in (english));
    if (files.isEmpty())
        menu.addItem (presetNoneYet, Texts::noPresetsYet.in (english), false);
    for (int j = 0; j < files.size(); ++j)
        menu.addItem (userBase + j, files[j].getFileNameWithoutExtension());

    menu.addSeparator();
    menu.addItem (presetSave, Texts::savePresetItem.in (english));
    menu.addItem (presetOpenFolder, Texts::openFolderItem.in (english));

    SafePointer<KrelContent> safeThis (this);
    menu.showMenuAsync (PopupMenu::Options().withTargetComponent (&presetsButton),
                        [safeThis, files, folder] (int result)
                        {
                            if (safeThis != nullptr)
                                safeThis->handlePresetsMenuResult (result, files, folder);
                        });
}

void KrelContent::handlePresetsMenuResult (int itemId, const Array<File>& files, const File& folder)
{
    // Each branch checks its ID against the lists that built the menu; an ID outside them, such as
    // the 0 from a dismissed menu, applies nothing.
    if (itemId == presetInit)
        processor.getState().applyInitPreset();
    else if (itemId >= factoryBase && itemId < factoryBase + getNumFactoryPresets())
        processor.getState().applyFactoryPreset (itemId - factoryBase);
    else if (itemId >= userBase && itemId - userBase < files.size())
        processor.getState().loadPresetFile (files[itemId - userBase]);
    else if (itemId == presetOpenFolder)
        openPresetsFolder (folder);
    else if (itemId == presetSave)
        launchSaveDialog (folder);

    // A loaded preset changes parameters and the name, so states and header are re-synced at once
    // rather than on the next tick.
    updateStates();
    refreshHeader();
}

void KrelContent::openPresetsFolder (const File& folder)
{
    // Tries to create the folder if it is missing.
    if (! folder.isDirectory())
        folder.createDirectory();

    // Stops if the path is empty or creating the folder failed.
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return;

   #if JUCE_WINDOWS
    // The shell opens a folder in the file manager (revealToUser would open its parent instead).
    folder.startAsProcess();
   #else
    // Started with an argument list: the framework's calls go through /bin/sh here, which would
    // interpret characters of the path.
    ChildProcess opener;
    // 0 as the stream flags: the opener's output is not read.
    opener.start (StringArray { "xdg-open", folder.getFullPathName() }, 0);
   #endif
}

void KrelContent::launchSaveDialog (const File& folder)
{
    // Makes sure the folder exists so the dialog can open inside it.
    folder.createDirectory();

    // A name carried by a project from elsewhere is reduced to a plain file name inside the folder.
    const auto proposed = folder.getChildFile (proposedPresetFileName (processor.getState().getPresetName())
                                               + presetFileExtension);
    // The chooser is kept in a member so it outlives this call while the asynchronous dialog is
    // open; a new save replaces the previous chooser.
    fileChooser = std::make_unique<FileChooser> (Texts::saveDialogTitle.current(), proposed,
                                                 Texts::presetFilePattern.current(), true);

    SafePointer<KrelContent> safeThis (this);
    fileChooser->launchAsync (FileBrowserComponent::saveMode | FileBrowserComponent::canSelectFiles
                                  | FileBrowserComponent::warnAboutOverwriting,
                              [safeThis] (const FileChooser& chooser)
                              {
                                  // An empty path means the dialog was cancelled.
                                  auto file = chooser.getResult();
                                  if (safeThis == nullptr || file.getFullPathName().isEmpty())
                                      return;
                                  // Appends the preset extension when the chosen name lacks it.
                                  if (! file.hasFileExtension (presetFileExtension))
                                      file = file.withFileExtension (presetFileExtension);
                                  safeThis->processor.getState().savePresetFile (file);
                                  // Refreshes the presets button and the slot and undo states from
                                  // the state after saving.
                                  safeThis->refreshHeader();
                              });
}
} // namespace krel
