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
    configure_project "$KREL_ROOT" "$@"
}

configure_project() {
    # configure_project SOURCE_DIR BUILD_DIR [CMAKE_ARGS...]
    local source="$1" dir="$2"; shift 2
    cmake -S "$source" -B "$dir" -G Ninja "$@" >/dev/null
}

# What each README command builds, every option stated: both use build/release, and an option left
# out would keep whatever the other command cached there.
KREL_BUILD_OPTIONS=(-DCMAKE_BUILD_TYPE=Release -DKREL_SANITIZE= -DKREL_BUILD_TOOLS=ON
                    -DKREL_BUILD_TESTS=OFF -DKREL_BUILD_HOST_TESTS=OFF -DKREL_BUILD_BENCH=OFF)
KREL_TEST_OPTIONS=(-DCMAKE_BUILD_TYPE=Release -DKREL_SANITIZE= -DKREL_BUILD_TOOLS=ON
                   -DKREL_BUILD_TESTS=ON -DKREL_BUILD_HOST_TESTS=ON -DKREL_BUILD_BENCH=ON)

require_tests() {
    # require_tests BUILD_DIR REGEX WHAT: fails unless CTest in BUILD_DIR lists a test matching REGEX,
    # so a check that a configure step left out stops the run instead of being skipped.
    local dir="$1" regex="$2" what="$3"
    if ! ctest --test-dir "$dir" -N -R "$regex" | grep -q 'Total Tests: [1-9]'; then
        echo "error: no ${what} (tests matching '${regex}') in ${dir}" >&2
        return 1
    fi
}

labelled_gtest_filter() {
    # labelled_gtest_filter BUILD_DIR LABEL_REGEX NAME_REGEX: a GoogleTest filter naming every test
    # CTest labels LABEL_REGEX (and whose name matches NAME_REGEX), so that a sanitizer build runs
    # them in one process: one process per test costs ASan minutes of start-up.
    local names
    names=$(ctest --test-dir "$1" -N -L "$2" -R "$3" | sed -n 's/^ *Test *#[0-9]*: //p')
    if [ -z "$names" ]; then
        echo "error: no tests labelled '$2' match '$3' in $1" >&2
        return 1
    fi
    # A filter reads '-' as the start of its exclusions and ':' as a separator.
    if echo "$names" | grep -q '[-:]'; then
        echo "error: a test name in $1 holds '-' or ':' and cannot stand in a GoogleTest filter" >&2
        return 1
    fi
    echo "$names" | paste -sd: -
}

require_label() {
    # require_label BUILD_DIR LABEL_REGEX WHAT: as require_tests, for tests picked by a CTest label.
    local dir="$1" label="$2" what="$3"
    if ! ctest --test-dir "$dir" -N -L "$label" | grep -q 'Total Tests: [1-9]'; then
        echo "error: no ${what} (tests labelled '${label}') in ${dir}" >&2
        return 1
    fi
}
