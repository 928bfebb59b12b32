#!/usr/bin/env bash
# Undo and redo in the Standalone, driven by real X mouse and key events: a gain-knob gesture and
# then a drag of the wave view's ceiling line are two undo steps (the line has no parameter
# attachment of its own: only the editor's press hook separates its step from the knob's), Ctrl+Z
# and the undo button take back one step each, and Ctrl+Shift+Z brings one back. Values are read
# from the knobs' pixels (the ceiling knob shows what the line set).
# usage: standalone_undo.sh STANDALONE_BINARY OUTPUT_DIR
set -euo pipefail
source "$(dirname "$0")/standalone_session.sh"
binary="$1"; out="$2"; mkdir -p "$out"

start_standalone "$binary"
screenshot "$out/undo-0-start.png"
find_canvas "$out/undo-0-start.png"

# Canvas positions (1x) used below: the gain knob's dial (582, 440), the ceiling line at 0 dB (400, 122),
# empty background (600, 46), the undo button (461, 25).
drag_vertically() {   # drag_vertically X Y PIXELS_PER_STEP: ten small steps, as a hand moves
    at "$1" "$2"
    xdotool mousedown 1; sleep 0.2
    for _ in $(seq 10); do xdotool mousemove_relative -- 0 "$3"; sleep 0.03; done
    xdotool mouseup 1; sleep 0.5
}

drag_vertically 582 440 -6    # gain up from 0 dB
drag_vertically 400 122 4     # the ceiling line down from 0 dB
pointer_away
await_shot "$out/undo-1-two-gestures.png" "$out/undo-0-start.png differ ceiling differ gain"

at 600 46; xdotool click 1    # a press on the background gives the window the keyboard
xdotool key ctrl+z
pointer_away
await_shot "$out/undo-2-ctrl-z.png" "$out/undo-0-start.png same ceiling differ gain" \
    "$out/undo-1-two-gestures.png same gain"

at 461 25; xdotool click 1    # the undo button
pointer_away
await_shot "$out/undo-3-button.png" "$out/undo-0-start.png same ceiling same gain"

xdotool key ctrl+shift+z
pointer_away
await_shot "$out/undo-4-redo.png" "$out/undo-2-ctrl-z.png same ceiling same gain"
