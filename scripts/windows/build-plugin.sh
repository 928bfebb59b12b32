#!/usr/bin/env bash
# Cross-builds the Windows x64 Krel.vst3 and the real-client host check (tests/host) from the same
# sources and CMake as the Linux build. They land in build/windows/plugin:
# krel_core_artefacts/Release/VST3/Krel.vst3 and tests/host/krel_host_test.exe.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build="$KREL_WIN/plugin"
cmake -S "$KREL_ROOT" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$KREL_WIN_TOOLCHAIN" \
    -DKREL_WINDOWS_PREFIX="$KREL_WIN_PREFIX" -DCMAKE_BUILD_TYPE=Release \
    -DKREL_BUILD_TESTS=OFF -DKREL_BUILD_TOOLS=OFF -DKREL_BUILD_BENCH=OFF -DKREL_BUILD_HOST_TESTS=ON >/dev/null
cmake --build "$build" -j "$KREL_WIN_JOBS" --target krel_core_VST3 krel_host_test
dll="$build/krel_core_artefacts/Release/VST3/Krel.vst3/Contents/x86_64-win/Krel.vst3"
test -f "$dll" && test -f "$build/tests/host/krel_host_test.exe"
echo "built: ${dll#"$KREL_ROOT/"} and ${build#"$KREL_ROOT/"}/tests/host/krel_host_test.exe"
