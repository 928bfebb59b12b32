/*
 * Declares every caption, tooltip and menu text of the interface as Spanish-English pairs, plus
 * the helpers that pack a pair into one tooltip string. Captions are picked by language when they
 * are drawn or set. Tooltips are joined once with the separator and split again by the tooltip
 * window each time a tip shows. Array order matters: mode names and mode tips are indexed by the
 * mode parameter value.
 */
#pragma once

#include "state/BilingualText.h"

#include <juce_core/juce_core.h>

namespace krel
{
// A tooltip in both languages: the Spanish text, U+001F, the English text.
// The tooltip window picks one part each time a tip is shown.
inline constexpr juce::juce_wchar tooltipSeparator = 0x1f;
// The English part is everything after the first separator, so "Hola" and "Hello" become a
// nine-character string with the separator at index 4.
juce::String bilingual (const juce::String& spanish, const juce::String& english);
// Converts both UTF-8 literals before joining them.
juce::String bilingual (const BilingualText& text);

// Every text the editor shows, in Spanish and in English, in one place. Literals are UTF-8.
// Texts that serve both languages carry the same literal twice.
namespace Texts
{
    // Header and canvas captions.
    inline constexpr BilingualText title             { "KREL", "KREL" };
    inline constexpr BilingualText subtitle          { "CLIPPER", "CLIPPER" };
    inline constexpr BilingualText qualityCaption    { "CALIDAD", "QUALITY" };
    inline constexpr BilingualText modeCaption       { "MODO", "MODE" };
    // The line break splits the warning into the two lines that paint's fitted text allows in the
    // 90 px meter panel.
    inline constexpr BilingualText overCeiling       { "PASA DEL\nTECHO", "OVER THE\nCEILING" };
    // Follows the latency in milliseconds, which is written with one decimal.
    inline constexpr BilingualText latencySuffix     { " ms", " ms" };
    // Shown on the presets button only while the current preset name is empty.
    inline constexpr BilingualText presetsButton     { "PRESETS", "PRESETS" };
    inline constexpr BilingualText aButton           { "A", "A" };
    inline constexpr BilingualText bButton           { "B", "B" };
    // Both parts are the same because the button text is set once from the English part and is
    // never re-set on a language switch.
    inline constexpr BilingualText undoButton        { "\xe2\x86\xb6", "\xe2\x86\xb6" };   // ↶
    inline constexpr BilingualText redoButton        { "\xe2\x86\xb7", "\xe2\x86\xb7" };   // ↷
    // Names the language in force, not the one a click switches to.
    inline constexpr BilingualText languageButton    { "ES", "EN" };
    inline constexpr BilingualText tipsButton        { "?", "?" };
    // The quality button shows qualityChoices() ("x1" ... "x256") in both languages.

    // Controls panel and displays.
    inline constexpr BilingualText ceilingName       { "TECHO", "CEILING" };
    inline constexpr BilingualText softnessName      { "SUAVIDAD", "SOFTNESS" };
    inline constexpr BilingualText gainName          { "GANANCIA", "GAIN" };
    // Follows the ceiling value, written with one decimal and with plus passed as false.
    inline constexpr BilingualText ceilingSuffix     { " dBFS", " dBFS" };
    // Follows the softness value, written with no decimals.
    inline constexpr BilingualText softnessSuffix    { " %", " %" };
    // Gain is the only knob whose formatter passes plus as true.
    inline constexpr BilingualText gainSuffix        { " dB", " dB" };
    // Index i is mode value i; index 0 is the mode in which updateStates dims the softness knob.
    // The literal is split after the escapes because B is a hex digit and would otherwise join the
    // escape.
    inline constexpr BilingualText modeNames[4]      { { "HARD", "HARD" },
                                                       { "CLASSIC", "CLASSIC" },
                                                       { "PRO", "PRO" },
                                                       { "H\xc3\x8d" "BRIDO", "HYBRID" } };  // HÍBRIDO
    inline constexpr BilingualText deltaButton       { "DELTA", "DELTA" };
    inline constexpr BilingualText inMeter           { "IN", "IN" };
    inline constexpr BilingualText outMeter          { "OUT", "OUT" };
    inline constexpr BilingualText noSignal          { "\xe2\x88\x92\xe2\x88\x9e", "\xe2\x88\x92\xe2\x88\x9e" };  // −∞
    inline constexpr BilingualText curveTitle        { "CURVA", "CURVE" };
    inline constexpr BilingualText curveGainSuffix   { " dB", " dB" };
    inline constexpr BilingualText waveTitle         { "PICOS", "PEAKS" };
    inline constexpr BilingualText wavePeakPrefix    { "pico m\xc3\xa1x ", "max peak " };    // pico máx
    inline constexpr BilingualText waveCutCaption    { "RECORTE", "CUT" };
    inline constexpr BilingualText waveMaxCaption    { "M\xc3\x81X", "MAX" };                // MÁX
    inline constexpr BilingualText waveNowCaption    { "AHORA", "NOW" };
    inline constexpr BilingualText waveLevelSuffix   { " dBFS", " dBFS" };
    inline constexpr BilingualText waveCutSuffix     { " dB", " dB" };      // after the cut values of the strip
    inline constexpr BilingualText waveSecondsSuffix { " s", " s" };
    inline constexpr BilingualText freezeButton      { "CONGELAR", "FREEZE" };

    // Tooltips of the header.
    inline constexpr BilingualText presetsTip {
        "Presets: los de f\xc3\xa1" "brica, Init, los tuyos, guardar y abrir la carpeta.",
        "Presets: factory ones, Init, yours, save and open the folder." };
    inline constexpr BilingualText aTip { "Ajuste A (para comparar con B)", "Setting A (to compare with B)" };
    inline constexpr BilingualText bTip { "Ajuste B: empieza como A", "Setting B: starts as A" };
    // keyPressed also accepts Ctrl + Shift + Z for redo.
    inline constexpr BilingualText undoTip { "Deshacer (Ctrl + Z)", "Undo (Ctrl + Z)" };
    inline constexpr BilingualText redoTip { "Rehacer (Ctrl + Y)", "Redo (Ctrl + Y)" };
    // Adjacent literals join with nothing between them, so the trailing space inside each piece
    // keeps the sentences apart.
    inline constexpr BilingualText qualityTip {
        "CALIDAD: sobremuestreo. x1 sin latencia (para muchas pistas); m\xc3\xa1s = menos aliasing y m\xc3\xa1s CPU. "
        "En el men\xc3\xba, la calidad del render y el tipo de filtro.",
        "QUALITY: oversampling. x1 has no latency (for many tracks); higher = less aliasing and more CPU. "
        "The menu also has the render quality and the filter type." };
    inline constexpr BilingualText languageTip { "Idioma de la interfaz", "Interface language" };
    inline constexpr BilingualText tipsTip { "Enciende o apaga estas ayudas.", "Turn these hints on or off." };

    // Tooltips of the controls and displays.
    inline constexpr BilingualText ceilingTip {
        "Hasta d\xc3\xb3nde llega la se\xc3\xb1" "al: lo que pasa de aqu\xc3\xad se recorta. "
        "Bajarlo solo baja el techo (no sube el volumen).",
        "How far the signal goes: anything above is clipped. "
        "Lowering it only lowers the ceiling (it does not raise the level)." };
    // updateStates dims the softness knob in that mode to match this tip.
    inline constexpr BilingualText softnessTip {
        "Cu\xc3\xa1nto se redondea la llegada al techo (en HARD no act\xc3\xba" "a).",
        "How much the approach to the ceiling is rounded (no effect in HARD)." };
    inline constexpr BilingualText gainTip {
        "Ganancia despu\xc3\xa9s del corte, para compensar a mano.",
        "Gain after the clipper, to make up level by hand." };
    // Appended unchanged to each knob's tooltip; it starts with its own line break.
    inline constexpr BilingualText knobHelpLine {
        "\nArrastrar \xc2\xb7 Shift + arrastrar = fino \xc2\xb7 rueda = un paso \xc2\xb7 doble clic = escribir el valor",
        "\nDrag \xc2\xb7 Shift + drag = fine \xc2\xb7 wheel = one step \xc2\xb7 double-click = type the value" };
    // Tip i goes on mode button i.
    inline constexpr BilingualText modeTips[4] {
        { "Corte en seco en el techo.", "Hard cut at the ceiling." },
        { "Saturador: polinomio que sube el nivel y redondea hasta el techo.",
          "Saturator: a polynomial that raises the level and rounds off up to the ceiling." },
        { "Rodilla suave en dB: no toca lo de abajo y llega al techo redonda.",
          "Soft knee in dB: leaves the rest untouched and reaches the ceiling rounded." },
        { "Rodilla suave cortada por la pared: suave en el cuerpo, punta firme.",
          "Soft knee cut by the wall: soft body, firm tip." } };
    inline constexpr BilingualText deltaTip {
        "DELTA: escuchar solo lo que Krel corta. La m\xc3\xbasica que no llega al techo no suena.",
        "DELTA: listen only to what Krel cuts. Music below the ceiling is silent." };
    inline constexpr BilingualText inMeterTip { "True peak de la entrada.", "Input true peak." };
    // The second literal continues the same text.
    inline constexpr BilingualText outMeterTip {
        "True peak de la salida. En rojo si pasa de 0 dBFS.",
        "Output true peak. Red above 0 dBFS." };
    inline constexpr BilingualText curveTip {
        "La curva del modo: la entrada (abajo, hasta +6 dB sobre el techo) y la salida. "
        "El punto es el pico de entrada.",
        "The mode curve: input (bottom, up to +6 dB over the ceiling) and output. The dot is the input peak." };
    // The literal is split after the minus-sign escapes because 3 is a hex digit and would
    // otherwise extend the escape.
    inline constexpr BilingualText waveTip {
        "El pico de cada instante, de \xe2\x88\x92" "30 a +6 dBFS. Gris: lo que sale. Azul: lo que se ha cortado. "
        "En rojo, cu\xc3\xa1nto pasa de 0 dBFS cada pico. "
        "Arrastra la l\xc3\xadnea del techo para bajarlo; doble clic en ella para escribirlo.",
        "The peak of each moment, from \xe2\x88\x92" "30 to +6 dBFS. Grey: what comes out. Blue: what has been cut. "
        "In red, how far each peak goes over 0 dBFS. "
        "Drag the ceiling line to lower it; double-click it to type it." };
    inline constexpr BilingualText timeWindowTip {
        "Cu\xc3\xa1nto tiempo se ve: m\xc3\xa1s segundos = la onda pasa m\xc3\xa1s despacio.",
        "How much time is shown: more seconds = the wave moves slower." };
    inline constexpr BilingualText freezeTip {
        "Para la imagen para mirarla con calma (el audio sigue).",
        "Stops the picture so you can look at it (audio keeps going)." };

    // Menus and dialogs.
    inline constexpr BilingualText renderMenu        { "RENDER", "RENDER" };
    // First item of the render submenu, which stores render value 0.
    inline constexpr BilingualText renderSame        { "IGUAL", "SAME" };
    inline constexpr BilingualText phaseMenu         { "FASE", "PHASE" };
    // Phase value 0; the minimum-phase item stores 1, from itemId - phaseLinear.
    inline constexpr BilingualText phaseLinear       { "LINEAL", "LINEAR" };
    inline constexpr BilingualText phaseMinimum      { "M\xc3\x8dNIMA (menos latencia)", "MINIMUM (less latency)" };
    // Split after the escape because b is a hex digit.
    inline constexpr BilingualText factoryHeader     { "De f\xc3\xa1" "brica", "Factory" };
    inline constexpr BilingualText factoryPresetNames[3] {
        { "Pistas", "Tracks" },
        { "Antes del limitador", "Before the limiter" },
        { "Despu\xc3\xa9s del limitador", "After the limiter" } };
    inline constexpr BilingualText initItem          { "Init (valores por defecto)", "Init (default settings)" };
    inline constexpr BilingualText myPresetsHeader   { "Mis presets", "My presets" };
    // Shown disabled when the folder has no preset files.
    inline constexpr BilingualText noPresetsYet      { "(todav\xc3\xad" "a no hay ninguno)", "(none yet)" };
    inline constexpr BilingualText savePresetItem    { "Guardar preset...", "Save preset..." };
    // The folder is created if it is missing before it is opened.
    inline constexpr BilingualText openFolderItem    { "Abrir la carpeta de presets", "Open the presets folder" };
    // Read with current() when the dialog opens, so it follows the language at that moment.
    inline constexpr BilingualText saveDialogTitle   { "Guardar preset", "Save preset" };
    inline constexpr BilingualText proposedPresetName { "Preset", "Preset" };
    // Wildcard filter passed to the save dialog.
    inline constexpr BilingualText presetFilePattern { "*.krpreset", "*.krpreset" };
    inline constexpr BilingualText aboutTitle        { "Krel", "Krel" };
    // showAbout joins this prefix, the version, the next line and the description with no
    // separators, so all spacing lives in the literals.
    inline constexpr BilingualText aboutNamePrefix   { "Krel ", "Krel " };          // then the version
    // Starts with spacing after the version and ends with two line breaks before the description.
    inline constexpr BilingualText aboutMakerLine    { "  \xc2\xb7  Tessavar\n\n", "  \xc2\xb7  Tessavar\n\n" };
    inline constexpr BilingualText aboutDescription {
        "Clipper: baja el techo y recorta lo que pasa. HARD, CLASSIC, PRO e H\xc3\x8d" "BRIDO, "
        "con sobremuestreo de x1 a x256.",
        "Clipper: lower the ceiling and clip what goes over. HARD, CLASSIC, PRO and HYBRID, "
        "with x1 to x256 oversampling." };
    // The close button is also bound to Escape.
    inline constexpr BilingualText aboutClose        { "Cerrar", "Close" };
}
} // namespace krel
