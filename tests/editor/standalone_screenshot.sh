#!/usr/bin/env bash
# Starts the Standalone in a real window under Xvfb, takes screenshots at 1x and 2x and checks them.
# usage: standalone_screenshot.sh STANDALONE_BINARY OUTPUT_DIR
set -euo pipefail
source "$(dirname "$0")/standalone_session.sh"
binary="$1"; out="$2"; mkdir -p "$out"

start_standalone "$binary"
screenshot "$out/editor-1x.png"
python3 "$session_dir/check_screenshot.py" "$out/editor-1x.png" 1

# The window's own bars take some height above the editor; ask for the 2x width and let the
# editor's constrainer keep the ratio.
xdotool windowsize "$window" 1808 1104
sleep 2
screenshot "$out/editor-2x.png"
python3 "$session_dir/check_screenshot.py" "$out/editor-2x.png" 2
