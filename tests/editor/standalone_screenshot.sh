#!/usr/bin/env bash
# Starts the Standalone in a real window under Xvfb, takes screenshots at 1x and 2x and checks them.
# usage: standalone_screenshot.sh STANDALONE_BINARY OUTPUT_DIR
set -euo pipefail
binary="$1"; out="$2"
here="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$out"

home="$(mktemp -d)"          # the Standalone keeps its settings in HOME; start from none
# Xvfb picks a free display itself and writes its number once it accepts clients; -noreset keeps it
# from resetting (and dropping a connecting client) between the short xdotool/import calls.
Xvfb -displayfd 3 -screen 0 2000x1300x24 -nolisten tcp -noreset 3>"$home/display" >/dev/null 2>&1 &
xvfb=$!
app=""
cleanup() { [ -n "$app" ] && kill "$app" 2>/dev/null; kill "$xvfb" 2>/dev/null; rm -rf "$home"; }
trap cleanup EXIT

for _ in $(seq 100); do [ -s "$home/display" ] && break; sleep 0.1; done
[ -s "$home/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$home/display")" HOME="$home"

"$binary" >/dev/null 2>&1 &
app=$!

window=""
for _ in $(seq 100); do
    window="$(xdotool search --name '^Krel$' 2>/dev/null | head -n 1 || true)"
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "the Standalone window did not appear"; exit 1; }

# Pointer out of the way so no tooltip covers the canvas.
xdotool mousemove 1999 1299
xdotool windowmove "$window" 0 0
sleep 2
import -window root "$out/editor-1x.png"
python3 "$here/check_screenshot.py" "$out/editor-1x.png" 1

# The window's own bars take some height above the editor; ask for the 2x width and let the
# editor's constrainer keep the ratio.
xdotool windowsize "$window" 1808 1104
sleep 2
import -window root "$out/editor-2x.png"
python3 "$here/check_screenshot.py" "$out/editor-2x.png" 2
