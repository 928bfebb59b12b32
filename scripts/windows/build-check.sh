#!/usr/bin/env bash
# build-check.sh windows|linux: builds the VST3 host check (tests/windows) for that platform.
# It lands in build/windows/check-<platform>/krel-vst3-check_artefacts/Release/.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
platform="$1"
build="$KREL_WIN/check-$platform"
args=(-DCMAKE_BUILD_TYPE=Release)
if [ "$platform" = windows ]; then
    args+=(-DCMAKE_TOOLCHAIN_FILE="$KREL_WIN_TOOLCHAIN" -DKREL_WINDOWS_PREFIX="$KREL_WIN_PREFIX")
fi
cmake -S "$KREL_ROOT/tests/windows" -B "$build" -G Ninja "${args[@]}" >/dev/null
cmake --build "$build" -j "$KREL_WIN_JOBS"
