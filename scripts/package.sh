#!/usr/bin/env bash
# Builds every release artefact into dist/ from what the builds produced, and SHA256SUMS over them:
#   krel_<version>_amd64.deb              Debian 12 package (plug-ins, programs, menu entry, manuals)
#   krel-<version>-linux-x86_64.tar.gz    the same files to copy by hand
#   Krel-<version>-windows-x64.zip        the Windows Krel.vst3 with its licence and read-me
#   Krel-<version>-windows-x64-setup.exe  the Windows installer (NSIS)
# Needs the Linux release build (build/release) and, unless KREL_SKIP_WINDOWS=1, the Windows one
# (scripts/windows/check.sh). scripts/test.sh runs this, then scripts/check-packages.sh.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

rel="${KREL_LINUX_BUILD:-$KREL_ROOT/build/release}"
win="$KREL_ROOT/build/windows/plugin"
dist="$KREL_ROOT/dist"
stage="$KREL_ROOT/build/package"
version="$(cat "$KREL_ROOT/VERSION")"
art="$rel/krel_core_artefacts/Release"
win_bundle="$win/krel_core_artefacts/Release/VST3/Krel.vst3"
linux_files=("$art/VST3/Krel.vst3" "$art/LV2/Krel.lv2" "$art/Standalone/Krel" "$rel/tools/krel-render")

for tool in dpkg-deb dpkg-shlibdeps strip rsvg-convert gzip zip makensis; do
    command -v "$tool" >/dev/null || { echo "error: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
for needed in "${linux_files[@]}"; do
    [ -e "$needed" ] || { echo "error: no $needed: build the Linux release first" >&2; exit 1; }
done
with_windows=1
if [ "${KREL_SKIP_WINDOWS:-0}" = "1" ]; then
    with_windows=0
    echo "note: KREL_SKIP_WINDOWS=1: the Windows zip and installer are not made"
elif [ ! -e "$win_bundle/Contents/x86_64-win/Krel.vst3" ]; then
    echo "error: no Windows Krel.vst3 in $win_bundle: run scripts/windows/check.sh first" >&2
    exit 1
fi

# Dates inside the artefacts come from the last commit, so the same source packs the same bytes.
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$KREL_ROOT" log -1 --format=%ct 2>/dev/null || date +%s)}"
rm -rf "$dist" "$stage"
mkdir -p "$dist" "$stage"

strip_elf() {
    # As Debian's dh_strip does: symbols and notes out, the code untouched.
    strip --remove-section=.comment --remove-section=.note --strip-unneeded "$1"
}

fill() {
    # fill TEMPLATE OUT KEY=VALUE...: a copy of TEMPLATE with each @KEY@ replaced.
    local template="$1" out="$2"; shift 2
    local text
    text="$(cat "$template")"
    for pair in "$@"; do text="${text//@${pair%%=*}@/${pair#*=}}"; done
    printf '%s\n' "$text" > "$out"
}

# The framework loads the X11 libraries with dlopen when a window opens (the editor, the Standalone),
# so dpkg-shlibdeps cannot see them; without them no editor opens.
loaded_at_run_time="libx11-6, libxext6, libxrandr2, libxinerama1, libxcursor1, libxss1"

stage_debian_tree() {
    local root="$1" doc="$1/usr/share/doc/krel"
    mkdir -p "$root/usr/bin" "$root/usr/lib/vst3" "$root/usr/lib/lv2" "$root/usr/share/applications" \
             "$root/usr/share/man/man1" "$root/usr/share/bash-completion/completions" "$doc"
    cp -r "$art/VST3/Krel.vst3" "$root/usr/lib/vst3/"
    cp -r "$art/LV2/Krel.lv2" "$root/usr/lib/lv2/"
    install -m 755 "$art/Standalone/Krel" "$rel/tools/krel-render" "$root/usr/bin/"
    find "$root/usr" -type f \( -name '*.so' -o -path '*/usr/bin/*' \) -print0 | while IFS= read -r -d '' f; do strip_elf "$f"; done

    install -m 644 "$KREL_ROOT/packaging/linux/krel.desktop" "$root/usr/share/applications/krel.desktop"
    for size in 16 22 24 32 48 64 128 256; do
        mkdir -p "$root/usr/share/icons/hicolor/${size}x${size}/apps"
        rsvg-convert -w "$size" -h "$size" "$KREL_ROOT/resources/emblema_pequeno.svg" \
            -o "$root/usr/share/icons/hicolor/${size}x${size}/apps/krel.png"
    done
    mkdir -p "$root/usr/share/icons/hicolor/scalable/apps"
    install -m 644 "$KREL_ROOT/resources/emblema_pequeno.svg" "$root/usr/share/icons/hicolor/scalable/apps/krel.svg"

    for page in krel-render.1 Krel.1; do
        gzip -9n < "$KREL_ROOT/packaging/linux/$page" > "$root/usr/share/man/man1/$page.gz"
    done
    install -m 644 "$KREL_ROOT/packaging/linux/krel-render.bash-completion" \
        "$root/usr/share/bash-completion/completions/krel-render"

    fill "$KREL_ROOT/packaging/linux/copyright.in" "$doc/copyright" "YEAR=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y)"
    printf 'krel (%s) stable; urgency=medium\n\n  * Release %s.\n\n -- Tessavar <krel@tessavar.org>  %s\n' \
        "$version" "$version" "$(date -u -R -d "@$SOURCE_DATE_EPOCH")" | gzip -9n > "$doc/changelog.gz"
    install -m 644 "$KREL_ROOT/THIRD-PARTY.md" "$doc/THIRD-PARTY.md"

    find "$root" -type d -exec chmod 755 {} +
    find "$root" -type f -exec chmod 644 {} +
    chmod 755 "$root/usr/bin/"*
}

shared_library_depends() {
    # The Depends line dpkg-shlibdeps computes from every ELF file's shared libraries.
    # dpkg-shlibdeps reads debian/control beside the tree it is given, as in a source package.
    local root="$1"
    printf 'Source: krel\n\nPackage: krel\nArchitecture: amd64\n' > "$stage/debian/control"
    local elves=()
    while IFS= read -r -d '' f; do
        if [ "$(head -c 4 "$stage/$f" | od -An -c | tr -d ' ')" = '177ELF' ]; then elves+=("-e$f"); fi
    done < <(cd "$stage" && find "${root#"$stage"/}" -type f -print0)
    (cd "$stage" && dpkg-shlibdeps -O "${elves[@]}") | sed -n 's/^shlibs:Depends=//p'
}

make_deb() {
    local root="$stage/debian/krel" depends
    stage_debian_tree "$root"
    mkdir -p "$root/DEBIAN"   # dpkg-shlibdeps knows a package's tree by it
    depends="$(shared_library_depends "$root")"
    [ -n "$depends" ] || { echo "error: dpkg-shlibdeps gave no Depends" >&2; return 1; }
    fill "$KREL_ROOT/packaging/linux/control.in" "$root/DEBIAN/control" "VERSION=$version" \
        "INSTALLED_SIZE=$(du -sk --exclude=DEBIAN "$root" | cut -f1)" "DEPENDS=$depends, $loaded_at_run_time"
    (cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$root/DEBIAN/md5sums"
    chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
    dpkg-deb --root-owner-group -Zxz --build "$root" "$dist/krel_${version}_amd64.deb"
}

make_tarball() {
    # The .deb's stripped programs and bundles, laid out to copy by hand.
    local name="krel-${version}-linux-x86_64" root="$stage/debian/krel"
    local dir="$stage/$name"
    mkdir -p "$dir"
    cp -r "$root/usr/lib/vst3/Krel.vst3" "$root/usr/lib/lv2/Krel.lv2" "$root/usr/bin/Krel" "$root/usr/bin/krel-render" "$dir/"
    install -m 644 "$KREL_ROOT/LICENSE" "$KREL_ROOT/THIRD-PARTY.md" "$dir/"
    fill "$KREL_ROOT/packaging/linux/INSTALL" "$dir/INSTALL" "VERSION=$version"
    tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
        -cf - "$name" | gzip -9n > "$dist/$name.tar.gz"
}

crlf() { sed 's/\r*$/\r/' "$1" > "$2"; }

make_windows_zip() {
    local name="Krel-${version}-windows-x64" dir="$stage/windows-zip"
    mkdir -p "$dir"
    cp -r "$win_bundle" "$dir/"
    crlf "$KREL_ROOT/LICENSE" "$dir/LICENSE.txt"
    crlf "$KREL_ROOT/THIRD-PARTY.md" "$dir/THIRD-PARTY.txt"
    crlf "$KREL_ROOT/packaging/windows/README.txt" "$dir/README.txt"
    find "$dir" -exec touch -d "@$SOURCE_DATE_EPOCH" {} +
    (cd "$dir" && find . -mindepth 1 | LC_ALL=C sort | sed 's|^\./||' | zip -q -X -9 "$dist/$name.zip" -@)
}

make_windows_installer() {
    crlf "$KREL_ROOT/LICENSE" "$stage/LICENSE.txt"
    crlf "$KREL_ROOT/THIRD-PARTY.md" "$stage/THIRD-PARTY.txt"
    makensis -V2 -DVERSION="$version" -DBUNDLE="$win_bundle" -DLICENSE="$stage/LICENSE.txt" -DNOTICE="$stage/THIRD-PARTY.txt" \
        -DOUTFILE="$dist/Krel-${version}-windows-x64-setup.exe" "$KREL_ROOT/packaging/windows/Krel.nsi"
}

step "package: .deb" make_deb
step "package: Linux tarball" make_tarball
if [ "$with_windows" = 1 ]; then
    step "package: Windows zip" make_windows_zip
    step "package: Windows installer" make_windows_installer
fi
(cd "$dist" && sha256sum -- * > SHA256SUMS)
ls -l "$dist"
