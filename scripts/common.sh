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

configure() {
    # configure BUILD_DIR [CMAKE_ARGS...]
    local dir="$1"; shift
    cmake -S "$KREL_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
}
