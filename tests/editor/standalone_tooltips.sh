#!/usr/bin/env bash
# Tooltips in the Standalone with real X pointer events: resting on the ceiling knob shows its tip,
# and after the language button is pressed the same tip shows in the other language (the tooltip
# window picks the text when it shows the tip). Read from the screenshots' pixels.
# usage: standalone_tooltips.sh STANDALONE_BINARY OUTPUT_DIR
set -euo pipefail
source "$(dirname "$0")/standalone_session.sh"
binary="$1"; out="$2"; mkdir -p "$out"

start_standalone "$binary"
screenshot "$out/tips-0-none.png"
find_canvas "$out/tips-0-none.png"

# Rests the pointer on the ceiling knob's dial until its tip shows; the screenshot goes to FILE.
rest_on_ceiling_knob() {
    pointer_away; sleep 0.5; at 76 440
    await_shot "$1" "$out/tips-0-none.png differ ceiling-tip"
    sleep 0.3; screenshot "$1"   # the tip fully drawn
}

at 600 46; xdotool click 1    # a press on the background makes the Standalone the active application
rest_on_ceiling_knob "$out/tips-1-english.png"

at 840 25; xdotool click 1    # the language button
rest_on_ceiling_knob "$out/tips-2-spanish.png"
compare_controls "$out/tips-1-english.png" "$out/tips-2-spanish.png" differ ceiling-tip

at 840 25; xdotool click 1    # and back
rest_on_ceiling_knob "$out/tips-3-english-again.png"
compare_controls "$out/tips-1-english.png" "$out/tips-3-english-again.png" same ceiling-tip
