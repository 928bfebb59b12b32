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

# Rests the pointer on the ceiling knob's dial and waits (up to 6 s, for a loaded machine) until its
# tip has shown, then takes the screenshot FILE.
rest_on_ceiling_knob() {
    pointer_away; sleep 0.5; at 76 440
    for _ in $(seq 24); do
        sleep 0.25
        screenshot "$1"
        compare_controls "$out/tips-0-none.png" "$1" differ ceiling-tip >/dev/null && break
    done
    sleep 0.3
    screenshot "$1"
}

at 600 46; xdotool click 1    # a press on the background makes the Standalone the active application
rest_on_ceiling_knob "$out/tips-1-english.png"
compare_controls "$out/tips-0-none.png" "$out/tips-1-english.png" differ ceiling-tip

at 840 25; xdotool click 1    # the language button
rest_on_ceiling_knob "$out/tips-2-spanish.png"
compare_controls "$out/tips-0-none.png" "$out/tips-2-spanish.png" differ ceiling-tip
compare_controls "$out/tips-1-english.png" "$out/tips-2-spanish.png" differ ceiling-tip

at 840 25; xdotool click 1    # and back
rest_on_ceiling_knob "$out/tips-3-english-again.png"
compare_controls "$out/tips-1-english.png" "$out/tips-3-english-again.png" same ceiling-tip
