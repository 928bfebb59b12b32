#!/usr/bin/env bash
# installer-check.sh INSTALLER HOST_EXE REFERENCE_DIR WORK_DIR: in a fresh private Wine prefix,
# installs Krel with the Windows installer silently, checks the installed bundle against the built
# one and the Apps & features entry, installs again over a bundle holding an older version's files
# (an upgrade must replace the bundle), runs the host check (tests/host) on the plug-in at its
# installed path against the renders in REFERENCE_DIR, uninstalls silently and checks that nothing
# of Krel is left. The built bundle to compare with is $KREL_WIN_BUNDLE (default: the cross-build's).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
if [ $# -ne 4 ]; then
    echo "usage: $0 INSTALLER HOST_EXE REFERENCE_DIR WORK_DIR" >&2
    exit 2
fi
installer="$(realpath -m "$1")" check_exe="$(realpath -m "$2")" reference="$(realpath -m "$3")"
work="$(realpath -m "$4")"
bundle="${KREL_WIN_BUNDLE:-$KREL_WIN/plugin/krel_core_artefacts/Release/VST3/Krel.vst3}"
version="$(cat "$KREL_ROOT/VERSION")"

export WINEPREFIX="$KREL_WIN/wine-prefix-installer"
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko prompts
wine=/usr/lib/wine/wine64          # Debian's wine64 installs no /usr/bin/wine
wineserver=/usr/lib/wine/wineserver

fail() { echo "installer-check: FAIL: $*" >&2; exit 1; }
stage() { echo "==> installer-check: $*"; }

if [ -z "${KREL_INSTALLER_CHECK_INNER:-}" ]; then
    for tool in file cmp xvfb-run "$wine" "$wineserver"; do
        command -v "$tool" >/dev/null || fail "$tool not found (scripts/windows/install-deps.sh installs it)"
    done
    for needed in "$installer" "$check_exe" "$bundle/Contents/x86_64-win/Krel.vst3"; do
        [ -f "$needed" ] || fail "no $needed"
    done
    [ -d "$reference" ] || fail "no reference renders in $reference"

    stage "the installer is a 64-bit program"
    kind="$(file -b "$installer")"
    echo "$kind"
    [[ "$kind" == "PE32+ executable (GUI) x86-64"* ]] || fail "$installer is not a PE32+ x86-64 GUI program"

    "$wineserver" -k 2>/dev/null || true
    rm -rf "$WINEPREFIX" "$work"
    # Everything below runs in one virtual display: Wine wants the same X display for its whole
    # session. The timeout only keeps a hung Wine from holding CI; the run takes a minute or two.
    rc=0
    KREL_INSTALLER_CHECK_INNER=1 on_virtual_display timeout 900 bash "${BASH_SOURCE[0]}" "$@" || rc=$?
    "$wineserver" -k 2>/dev/null || true
    [ "$rc" -ne 124 ] || fail "timed out: Wine hung"
    exit "$rc"
fi

# --- inside the virtual display ---
drive_c="$WINEPREFIX/drive_c"
installed="$drive_c/Program Files/Common Files/VST3/Krel.vst3"
installed_win='C:\Program Files\Common Files\VST3\Krel.vst3\Contents\x86_64-win\Krel.vst3'
app_dir="$drive_c/Program Files/Tessavar/Krel"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Krel'
uninstaller_win='C:\Program Files\Tessavar\Krel\Uninstall.exe'
winpath() { echo "Z:$(realpath -m "$1" | tr / '\\')"; }
snapshot() {
    # What the installer may touch, files and folders. users/ is left out: the uninstaller copies
    # itself to %TEMP%\~nsuN.tmp and runs from there, and that folder is only removed at a reboot.
    (cd "$drive_c" && find "Program Files" "Program Files (x86)" ProgramData | LC_ALL=C sort)
}
reg_value() {
    # reg_value NAME: the data of one value of the uninstall key, as reg query prints it.
    "$wine" reg query "$key" /v "$1" /reg:64 2>/dev/null | tr -d '\r' |
        awk -v name="$1" '$1 == name { sub(/^[ \t]*[^ \t]+[ \t]+[^ \t]+[ \t]+/, ""); print; found = 1 }
                          END { exit !found }'
}
check_installed_bundle() {
    # The installed Krel.vst3 holds exactly the built bundle's files, byte for byte.
    [ -f "$installed/Contents/x86_64-win/Krel.vst3" ] || fail "no plug-in DLL at $installed_win"
    (cd "$bundle" && find . -type f | LC_ALL=C sort) > "$work/bundle-files.txt"
    (cd "$installed" && find . -type f | LC_ALL=C sort) > "$work/installed-files.txt"
    diff "$work/bundle-files.txt" "$work/installed-files.txt" ||
        fail "the installed Krel.vst3 does not hold the same files as $bundle (< built, > installed)"
    while IFS= read -r f; do
        cmp -s "$bundle/$f" "$installed/$f" || fail "installed ${f#./} differs from the built one"
    done < "$work/bundle-files.txt"
    echo "$(wc -l < "$work/bundle-files.txt") files of Krel.vst3 installed byte for byte"
}
mkdir -p "$work"

stage "fresh Wine prefix"
"$wine" wineboot -i >/dev/null 2>&1
"$wineserver" -w
before="$(snapshot)"

stage "silent install"
start=$SECONDS
"$wine" "$installer" /S || fail "the installer exited with $?"
"$wineserver" -w
echo "installed in $((SECONDS - start)) s"

stage "installed files"
check_installed_bundle
[ -f "$app_dir/LICENSE.txt" ] && [ -f "$app_dir/THIRD-PARTY.txt" ] && [ -f "$app_dir/Uninstall.exe" ] ||
    fail "no LICENSE.txt, THIRD-PARTY.txt and Uninstall.exe in C:\\Program Files\\Tessavar\\Krel"

stage "Apps & features entry"
"$wine" reg query "$key" /reg:64 | tr -d '\r' | sed '/^$/d'
expected=(
    "DisplayName=Krel"
    "Publisher=Tessavar"
    "DisplayVersion=$version"
    "UninstallString=\"$uninstaller_win\""
    "QuietUninstallString=\"$uninstaller_win\" /S"
    'InstallLocation=C:\Program Files\Common Files\VST3\Krel.vst3'
    "NoModify=0x1"
    "NoRepair=0x1"
)
for pair in "${expected[@]}"; do
    name="${pair%%=*}" want="${pair#*=}"
    got="$(reg_value "$name")" || fail "no $name in $key"
    [ "$got" = "$want" ] || fail "$name is '$got', expected '$want'"
done
size="$(reg_value EstimatedSize)" || fail "no EstimatedSize in $key"
[ $((size)) -gt 0 ] || fail "EstimatedSize is $size"

stage "upgrade: installing again over a bundle holding an older version's files"
echo stale > "$installed/Contents/x86_64-win/stale-from-older-version.txt"
printf 'older' > "$installed/Contents/x86_64-win/Krel.vst3"
"$wine" "$installer" /S || fail "the installer, run over an existing install, exited with $?"
"$wineserver" -w
check_installed_bundle

stage "host check on the installed plug-in"
"$wine" "$check_exe" --format vst3 --plugin "$installed_win" --reference "$(winpath "$reference")" \
    --work "$(winpath "$work/host")" || fail "the host check failed on the installed plug-in"

stage "silent uninstall"
quiet="$(reg_value QuietUninstallString)"
uninstaller="${quiet#\"}" && uninstaller="${uninstaller%%\"*}"
# The uninstaller copies itself to %TEMP% and returns at once; wineserver -w waits for the copy.
"$wine" "$uninstaller" /S || fail "the uninstaller exited with $?"
"$wineserver" -w

stage "nothing left"
[ ! -e "$installed" ] || fail "C:\\Program Files\\Common Files\\VST3\\Krel.vst3 is still there"
[ ! -e "$drive_c/Program Files/Tessavar" ] || fail "C:\\Program Files\\Tessavar is still there:
$(cd "$drive_c/Program Files" && find Tessavar)"
if "$wine" reg query "$key" /reg:64 >/dev/null 2>&1; then
    fail "the registry key $key is still there"
fi
# The shared VST3 folder is everyone's: the installer creates it when missing, the uninstaller
# leaves it for other plug-ins and their hosts.
left="$(diff <(echo "$before") <(snapshot) | grep '^[<>]' |
    grep -vxF '> Program Files/Common Files/VST3' || true)"
[ -z "$left" ] || fail "Program Files or ProgramData differ between before install and after
uninstall (< gone, > new):
$left"
echo "installer-check: passed"
