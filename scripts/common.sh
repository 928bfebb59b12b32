# Shared by the build and test scripts: timing of each step and the CMake configure/build helpers.
set -euo pipefail
KREL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KREL_JOBS="${KREL_JOBS:-$(nproc)}"

step() {
    # step NAME COMMAND...: runs the command and prints how long it took.
    local name="$1"; shift
    local start=$SECONDS
    echo "==> ${name}"
    "$@"
    echo "==> ${name}: $((SECONDS - start)) s"
}

on_virtual_display() {
    # on_virtual_display COMMAND...: runs the command on a private Xvfb. -noreset matters: by default
    # Xvfb resets whenever its last client leaves, and a client that connects during the reset is
    # dropped (it dies of SIGPIPE), which parallel short-lived test processes hit now and then.
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$@"
}

configure() {
    # configure BUILD_DIR [CMAKE_ARGS...]
    local dir="$1"; shift
    cmake -S "$KREL_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
}
