# Sourced by the Standalone tests: starts the Standalone in a real window on a private Xvfb with an
# empty HOME, and drives it with real X input (xdotool). Callers set -euo pipefail themselves.
session_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# start_standalone BINARY: sets DISPLAY, HOME and `window`; everything is stopped on exit.
start_standalone() {
    session_home="$(mktemp -d)"   # the Standalone keeps its settings in HOME; start from none
    # Xvfb picks a free display itself and writes its number once it accepts clients; -noreset keeps
    # it from resetting (and dropping a connecting client) between the short xdotool/import calls.
    Xvfb -displayfd 3 -screen 0 2000x1300x24 -nolisten tcp -noreset 3>"$session_home/display" >/dev/null 2>&1 &
    session_xvfb=$!
    session_app=""
    trap stop_standalone EXIT

    for _ in $(seq 100); do [ -s "$session_home/display" ] && break; sleep 0.1; done
    [ -s "$session_home/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
    export DISPLAY=":$(head -n 1 "$session_home/display")" HOME="$session_home"

    "$1" >/dev/null 2>&1 &
    session_app=$!

    # The window the Standalone keeps: visible, and the same one on two looks 0.3 s apart (a window
    # found while the application is still starting up can be gone by the next X request).
    window=""
    local previous=""
    for _ in $(seq 100); do
        window="$(xdotool search --onlyvisible --name '^Krel$' 2>/dev/null | head -n 1 || true)"
        [ -n "$window" ] && [ "$window" = "$previous" ] && break
        previous="$window"
        sleep 0.3
    done
    [ -n "$window" ] || { echo "the Standalone window did not appear" >&2; exit 1; }

    pointer_away
    xdotool windowmove "$window" 0 0
    sleep 2
}

stop_standalone() {
    [ -n "${session_app:-}" ] && kill "$session_app" 2>/dev/null
    kill "$session_xvfb" 2>/dev/null
    rm -rf "$session_home"
}

# The pointer off the window, so no hover state or tooltip shows in a screenshot.
pointer_away() { xdotool mousemove 1999 1299; }

screenshot() { import -window root "$1"; }

# find_canvas SHOT: sets ox and oy to where the editor's canvas starts in that screenshot.
find_canvas() { read -r ox oy < <(python3 "$session_dir/canvas.py" "$1"); }

# at X Y: the pointer to a canvas position at 1x.
at() { xdotool mousemove $((ox + $1)) $((oy + $2)); sleep 0.2; }

compare_controls() { python3 "$session_dir/compare_controls.py" "$@"; }

# compare_check "REFERENCE same|differ CONTROL ..." FILE
compare_check() {
    local reference verdicts
    read -r reference verdicts <<<"$1"
    # shellcheck disable=SC2086  # the verdicts are split into their words on purpose
    compare_controls "$reference" "$2" $verdicts
}

# await_shot FILE CHECK...: takes screenshots into FILE until all CHECKs hold at once, for up to 6 s
# (the window repaints on its own timer, later on a loaded machine). A CHECK is one word list:
# "REFERENCE same|differ CONTROL [same|differ CONTROL ...]", compared with FILE. Fails, printing the
# comparisons, when they never all hold.
await_shot() {
    local file="$1"; shift
    local attempt check
    for attempt in $(seq 24); do
        sleep 0.25
        screenshot "$file"
        local all=1
        for check in "$@"; do
            compare_check "$check" "$file" >/dev/null || { all=0; break; }
        done
        [ "$all" = 1 ] && break
    done
    local failed=0
    for check in "$@"; do
        compare_check "$check" "$file" || failed=1
    done
    return "$failed"
}
