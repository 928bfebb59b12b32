#!/usr/bin/env bash
# The Windows x64 deliverable, each step timed: cross-builds Krel.vst3 for Windows with MinGW-w64,
# checks it as a host under Wine, checks the Linux Krel.vst3 with the same host check natively,
# and compares the two builds' outputs sample for sample.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
win_start=$SECONDS
linux_vst3="${KREL_LINUX_VST3:-$KREL_ROOT/build/release/krel_core_artefacts/Release/VST3/Krel.vst3}"
win_vst3="$KREL_WIN/plugin/krel_core_artefacts/Release/VST3/Krel.vst3"
check_art=krel-vst3-check_artefacts/Release
# Both builds run the same double-precision code; only the maths libraries' last bits may differ.
tolerance=1e-6

step "windows: install packages" bash "$KREL_ROOT/scripts/windows/install-deps.sh"
step "windows: static libpng, libjpeg-turbo, zlib" bash "$KREL_ROOT/scripts/windows/build-libs.sh"
step "windows: Krel.vst3" bash "$KREL_ROOT/scripts/windows/build-plugin.sh"
step "windows: host check" bash "$KREL_ROOT/scripts/windows/build-check.sh" windows
step "windows: host check under Wine" bash "$KREL_ROOT/scripts/windows/wine-check.sh" \
    "$KREL_WIN/check-windows/$check_art/krel-vst3-check.exe" "$win_vst3/Contents/x86_64-win/Krel.vst3" \
    "$KREL_WIN/output-windows.f32"

if [ -d "$linux_vst3" ]; then
    step "linux: host check" bash "$KREL_ROOT/scripts/windows/build-check.sh" linux
    step "linux: host check on the Linux Krel.vst3" on_virtual_display \
        "$KREL_WIN/check-linux/$check_art/krel-vst3-check" "$linux_vst3" "$KREL_WIN/output-linux.f32"
    step "windows vs linux output" "$KREL_WIN/check-linux/$check_art/krel-vst3-check" --compare \
        "$KREL_WIN/output-linux.f32" "$KREL_WIN/output-windows.f32" "$tolerance"
else
    echo "no Linux Krel.vst3 at $linux_vst3: build it first to compare the two builds" >&2
    exit 1
fi
echo "==> windows checks passed in $((SECONDS - win_start)) s"
