#!/usr/bin/env bash
# Checks the artefacts scripts/package.sh put in dist/, each step timed: the checksums; the .deb's
# files, control fields, Depends against every ELF file's shared libraries, and lintian; the .deb
# unpacked and used (versions, a render, the real-client host check on its LV2 and VST3); the tarball;
# and, unless KREL_SKIP_WINDOWS=1, the Windows zip and the installer under Wine.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

rel="${KREL_LINUX_BUILD:-$KREL_ROOT/build/release}"
dist="$KREL_ROOT/dist"
scratch="$KREL_ROOT/build/package-check"
version="$(cat "$KREL_ROOT/VERSION")"
deb="$dist/krel_${version}_amd64.deb"
tarball="$dist/krel-${version}-linux-x86_64.tar.gz"
zip="$dist/Krel-${version}-windows-x64.zip"
installer="$dist/Krel-${version}-windows-x64-setup.exe"
host_test="$rel/tests/host/krel_host_test"

fail() { echo "error: $*" >&2; exit 1; }
for tool in dpkg-deb lintian readelf unzip; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done
[ -x "$host_test" ] || fail "no $host_test: build the Linux release with the host tests first"
rm -rf "$scratch"
mkdir -p "$scratch"
root="$scratch/deb-root"

checksums() {
    local listed
    listed="$(cut -d' ' -f3 "$dist/SHA256SUMS" | sort | tr '\n' ' ')"
    local present
    present="$(cd "$dist" && ls | grep -vx SHA256SUMS | sort | tr '\n' ' ')"
    [ "$listed" = "$present" ] || fail "SHA256SUMS lists '$listed' but dist/ holds '$present'"
    (cd "$dist" && sha256sum --quiet -c SHA256SUMS)
}

deb_files_and_control() {
    local listing
    listing="$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||')"
    local expected=(
        /usr/bin/Krel /usr/bin/krel-render
        /usr/lib/vst3/Krel.vst3/Contents/x86_64-linux/Krel.so
        /usr/lib/lv2/Krel.lv2/manifest.ttl /usr/lib/lv2/Krel.lv2/dsp.ttl /usr/lib/lv2/Krel.lv2/ui.ttl
        /usr/lib/lv2/Krel.lv2/libKrel.so
        /usr/share/applications/krel.desktop
        /usr/share/icons/hicolor/scalable/apps/krel.svg
        /usr/share/man/man1/krel-render.1.gz /usr/share/man/man1/Krel.1.gz
        /usr/share/bash-completion/completions/krel-render
        /usr/share/doc/krel/copyright /usr/share/doc/krel/changelog.gz
    )
    for size in 16 22 24 32 48 64 128 256; do expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/krel.png"); done
    for path in "${expected[@]}"; do
        grep -qx -- "$path" <<< "$listing" || fail "the .deb lacks $path"
    done
    local stray
    stray="$(grep -v '^/$\|^/usr$\|^/usr/' <<< "$listing" || true)"
    [ -z "$stray" ] || fail "the .deb installs outside /usr: $stray"

    local field value
    for field in Package:krel "Version:$version" Architecture:amd64 Section:sound Priority:optional; do
        value="$(dpkg-deb -f "$deb" "${field%%:*}")"
        [ "$value" = "${field#*:}" ] || fail "control field ${field%%:*} is '$value', not '${field#*:}'"
    done
    for field in Maintainer Description Installed-Size Depends; do
        [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "control field $field is empty"
    done
    echo "files: ${#expected[@]} checked; Depends: $(dpkg-deb -f "$deb" Depends)"
}

depends_cover_shared_libraries() {
    # Independently of dpkg-shlibdeps: every library an ELF file needs, resolved on this system to the
    # package that ships it, must be named in Depends. Its version bound is dpkg-shlibdeps' business.
    # Needed means linked (NEEDED) or named as a versioned soname in the binary, which is how the
    # framework's dlopen of the X11 libraries shows.
    dpkg-deb -x "$deb" "$root"
    local depends
    depends=" $(dpkg-deb -f "$deb" Depends | sed 's/([^)]*)//g; s/[,|]/ /g') "
    local -A needed_by=()
    local elf lib
    while IFS= read -r -d '' elf; do
        [ "$(head -c 4 "$elf" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
        for lib in $( { readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
                        strings -a "$elf" | grep -E '^lib[A-Za-z0-9_+-]+\.so\.[0-9]+$'; } | sort -u); do
            needed_by[$lib]+=" ${elf#"$root"}"
        done
    done < <(find "$root" -type f -print0)
    [ "${#needed_by[@]}" -gt 0 ] || fail "found no ELF file needing a library in the .deb"

    # Each library's file under every name dpkg may know it by (Debian 12 merged /lib into /usr/lib,
    # and dpkg keeps the name the package gave), asked of dpkg in one call: it reads its database once.
    local libraries path real candidates=()
    libraries="$(ldconfig -p)"
    local -A file_of=()
    for lib in "${!needed_by[@]}"; do
        path="$(awk -v l="$lib" '$1 == l && /x86-64/ {print $NF; exit}' <<< "$libraries")"
        [ -n "$path" ] || fail "$lib (needed by${needed_by[$lib]}) is not on this system"
        real="$(readlink -f "$path")"
        file_of[$lib]=""
        for path in "$path" "$real"; do
            file_of[$lib]+=" $path ${path/#\/usr\/lib\//\/lib\/} ${path/#\/lib\//\/usr\/lib\/}"
        done
        candidates+=(${file_of[$lib]})
    done
    local owners owner
    owners="$(dpkg -S "${candidates[@]}" 2>/dev/null | grep -v '^diversion' || true)"
    for lib in "${!needed_by[@]}"; do
        owner=""
        for path in ${file_of[$lib]}; do
            owner="$(awk -v p="$path" '$NF == p { sub(/:.*/, "", $1); print $1; exit }' <<< "$owners")"
            [ -z "$owner" ] || break
        done
        [ -n "$owner" ] || fail "no package ships $lib (needed by${needed_by[$lib]})"
        [[ "$depends" == *" $owner "* ]] || fail "$lib from $owner (needed by${needed_by[$lib]}) is not in Depends"
    done
    echo "${#needed_by[@]} libraries needed, each from a package named in Depends"
}

# Warnings lintian may give that we accept, each with its reason; none today. (The hardening tags it
# gives for the build's compiler flags are only informational, below the level shown.)
accepted_lintian_warnings=()

lintian_verdict() {
    local report
    report="$(lintian --no-cfg --display-level '>=warning' --tag-display-limit 0 "$deb" 2>&1 || true)"
    [ -z "$report" ] || echo "$report"
    if grep -q '^E: ' <<< "$report"; then fail "lintian reports errors"; fi
    local tag unaccepted=""
    # "W: krel: tag-name [where]", or "W: krel binary: ..." in older lintian.
    for tag in $(sed -n 's/^W: [^:]*: \([a-z0-9-]*\).*/\1/p' <<< "$report" | sort -u); do
        [[ " ${accepted_lintian_warnings[*]} " == *" $tag "* ]] || unaccepted+=" $tag"
    done
    [ -z "$unaccepted" ] || fail "lintian warnings not accepted in this script:$unaccepted"
    echo "lintian: no errors; warnings: $(grep -c '^W: ' <<< "$report" || true)"
}

expect_output() {
    # expect_output WANTED COMMAND...: the command's stdout must be exactly WANTED.
    local wanted="$1"; shift
    local got
    got="$("$@")" || fail "$* failed"
    [ "$got" = "$wanted" ] || fail "$* printed '$got', not '$wanted'"
}

unpacked_package_works() {
    expect_output "krel-render $version" "$root/usr/bin/krel-render" --version
    bash "$KREL_ROOT/packaging/linux/check-docs.sh" "$root/usr/bin/krel-render" "$KREL_ROOT/VERSION" "$KREL_ROOT/packaging/linux"
    for page in krel-render.1 Krel.1; do
        gzip -dc "$root/usr/share/man/man1/$page.gz" | cmp - "$KREL_ROOT/packaging/linux/$page" || fail "the .deb's $page is not the one checked"
    done
    expect_output "Krel $version" env -u DISPLAY "$root/usr/bin/Krel" --version

    # A short render of the demo mix at a lowered ceiling, as a user's first run would be.
    "$root/usr/bin/krel-render" --demo "$scratch/demo" >/dev/null
    local report
    report="$("$root/usr/bin/krel-render" --json --ceiling -3 --mode pro "$scratch/demo/demo-in.wav" "$scratch/demo/out.flac")"
    python3 - "$report" <<'EOF'
import json, sys
report = json.loads(sys.argv[1])
peak = report["output_true_peak_dbtp"]
assert peak <= -3 + 0.05, f"the unpacked krel-render's render peaks at {peak} dBTP over its -3 dB ceiling"
print(f"render: {report['frames']} frames, output true peak {peak:.2f} dBTP at a -3 dB ceiling")
EOF

    mkdir -p "$scratch/home"   # the LV2 host reads ~/.lv2 first: a home of its own keeps it to this bundle
    on_virtual_display env HOME="$scratch/home" "$host_test" --format lv2 --lv2-uri urn:tessavar:krel \
        --plugin "$root/usr/lib/lv2/Krel.lv2" --render "$root/usr/bin/krel-render" --work "$scratch/host-lv2"
    on_virtual_display env HOME="$scratch/home" "$host_test" --format vst3 \
        --plugin "$root/usr/lib/vst3/Krel.vst3" --render "$root/usr/bin/krel-render" --work "$scratch/host-vst3"
}

tarball_holds_the_package_files() {
    local name="krel-${version}-linux-x86_64" listing
    listing="$(tar -tzf "$tarball")"
    for path in Krel.vst3/Contents/x86_64-linux/Krel.so Krel.lv2/libKrel.so Krel.lv2/manifest.ttl Krel krel-render \
                LICENSE THIRD-PARTY.md INSTALL; do
        grep -qx "$name/$path" <<< "$listing" || fail "the tarball lacks $name/$path"
    done
    tar -xzf "$tarball" -C "$scratch"
    cmp "$scratch/$name/krel-render" "$root/usr/bin/krel-render" || fail "the tarball's krel-render is not the .deb's"
    cmp "$scratch/$name/Krel.lv2/libKrel.so" "$root/usr/lib/lv2/Krel.lv2/libKrel.so" || fail "the tarball's LV2 is not the .deb's"
    expect_output "krel-render $version" "$scratch/$name/krel-render" --version
    ! grep -q '@VERSION@' "$scratch/$name/INSTALL" || fail "INSTALL still holds a placeholder"
    echo "tarball: $(wc -l <<< "$listing") entries"
}

windows_zip_holds_the_bundle() {
    local unpacked="$scratch/windows-zip" built="$KREL_ROOT/build/windows/plugin/krel_core_artefacts/Release/VST3/Krel.vst3"
    unzip -q "$zip" -d "$unpacked"
    for path in LICENSE.txt THIRD-PARTY.txt README.txt; do
        [ -s "$unpacked/$path" ] || fail "the zip lacks $path"
        grep -q $'\r$' "$unpacked/$path" || fail "the zip's $path does not have Windows line ends"
    done
    diff -r "$built" "$unpacked/Krel.vst3" || fail "the zip's Krel.vst3 differs from the build's"
    echo "zip: the bundle as built, with its licence and read-me"
}

step "packages: checksums" checksums
step "packages: .deb files and control fields" deb_files_and_control
step "packages: Depends cover every shared library" depends_cover_shared_libraries
step "packages: lintian" lintian_verdict
step "packages: the unpacked .deb at work" unpacked_package_works
step "packages: Linux tarball" tarball_holds_the_package_files
if [ "${KREL_SKIP_WINDOWS:-0}" = "1" ]; then
    echo "note: KREL_SKIP_WINDOWS=1: the Windows zip and installer are not checked"
else
    step "packages: Windows zip" windows_zip_holds_the_bundle
    step "packages: Windows installer under Wine" bash "$KREL_ROOT/scripts/windows/installer-check.sh" \
        "$installer" "$KREL_ROOT/build/windows/plugin/tests/host/krel_host_test.exe" \
        "$KREL_ROOT/build/windows/reference" "$scratch/wine-installed"
fi
