#!/usr/bin/env bash
# The Windows x64 deliverable, each step timed: cross-builds Krel.vst3 and the real-client host
# check (tests/host) for Windows with MinGW-w64; runs the host check natively on the Linux
# Krel.vst3 against krel-render, keeping krel-render's renders; then runs the same check under Wine
# on the Windows Krel.vst3 against those renders, which compares the two builds sample for sample.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
win_start=$SECONDS
rel="${KREL_LINUX_BUILD:-$KREL_ROOT/build/release}"   # the Linux release build (scripts/test.sh makes it)
linux_vst3="$rel/krel_core_artefacts/Release/VST3/Krel.vst3"
linux_host="$rel/tests/host/krel_host_test"
linux_render="$rel/tools/krel-render"
win_vst3="$KREL_WIN/plugin/krel_core_artefacts/Release/VST3/Krel.vst3"
win_host="$KREL_WIN/plugin/tests/host/krel_host_test.exe"
reference="$KREL_WIN/reference"

for needed in "$linux_vst3" "$linux_host" "$linux_render"; do
    if [ ! -e "$needed" ]; then
        echo "no $needed: build the Linux release first (scripts/test.sh does)" >&2
        exit 1
    fi
done

step "windows: install packages" bash "$KREL_ROOT/scripts/windows/install-deps.sh"
step "windows: static libpng, libjpeg-turbo, zlib" bash "$KREL_ROOT/scripts/windows/build-libs.sh"
step "windows: Krel.vst3 and the host check" bash "$KREL_ROOT/scripts/windows/build-plugin.sh"

rm -rf "$reference" "$KREL_WIN/home" "$KREL_WIN/work-linux" "$KREL_WIN/work-windows"
mkdir -p "$KREL_WIN/home"   # the plug-in's settings file lands here, not in the user's home
step "linux: host check on the Linux Krel.vst3, keeping krel-render's renders" on_virtual_display \
    env HOME="$KREL_WIN/home" "$linux_host" --format vst3 --plugin "$linux_vst3" --render "$linux_render" \
    --keep-reference "$reference" --work "$KREL_WIN/work-linux"
step "windows: host check under Wine, against the Linux renders" bash "$KREL_ROOT/scripts/windows/wine-check.sh" \
    "$win_host" "$win_vst3/Contents/x86_64-win/Krel.vst3" "$reference" "$KREL_WIN/work-windows"

echo "==> windows checks passed in $((SECONDS - win_start)) s"
