#!/usr/bin/env bash
# wine-check.sh HOST_EXE PLUGIN_DLL REFERENCE_DIR WORK_DIR: runs the Windows build of the host
# check (tests/host) under Wine in a fresh private prefix, comparing with the renders a Linux run
# kept in REFERENCE_DIR. Wine needs an X display even for JUCE's hidden message window, and the same
# one for the whole session, so prefix set-up and the check run inside one virtual display.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
check_exe="$1" dll="$2" reference="$3" work="$4"

export WINEPREFIX="$KREL_WIN/wine-prefix"
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko prompts
wine=/usr/lib/wine/wine64          # Debian's wine64 installs no /usr/bin/wine
wineserver=/usr/lib/wine/wineserver
winpath() { echo "Z:$(realpath -m "$1" | tr / '\\')"; }

"$wineserver" -k 2>/dev/null || true
rm -rf "$WINEPREFIX" "$work"
export KREL_WINE="$wine" KREL_WINESERVER="$wineserver"
export KREL_ARGS_EXE="$check_exe" KREL_ARGS_DLL="$(winpath "$dll")" KREL_ARGS_REF="$(winpath "$reference")" \
    KREL_ARGS_WORK="$(winpath "$work")"
# The timeout only keeps a hung Wine from holding CI; the check itself takes seconds.
on_virtual_display timeout 900 bash -c '
    "$KREL_WINE" wineboot -i >/dev/null 2>&1
    "$KREL_WINESERVER" -w
    "$KREL_WINE" "$KREL_ARGS_EXE" --format vst3 --plugin "$KREL_ARGS_DLL" --reference "$KREL_ARGS_REF" \
        --work "$KREL_ARGS_WORK"
    rc=$?
    "$KREL_WINESERVER" -k 2>/dev/null
    exit $rc'
