#!/usr/bin/env bash
# fetch-sources.sh DEST PACKAGE...: unpacks Debian's source packages into DEST through a private
# deb-src list, so the system's apt settings stay untouched. apt checks each file against the
# signed Sources index. A package already unpacked in DEST is not fetched again.
set -euo pipefail
dest="$(mkdir -p "$1" && cd "$1" && pwd)"; shift
apt_dir="$dest/.apt"
mkdir -p "$dest" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"

# deb-src twins of the system's enabled deb entries (one-line and deb822 forms).
: > "$apt_dir/sources.list"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed -n 's/^deb \(.*\)$/deb-src \1/p' "$f" >> "$apt_dir/sources.list"
done
rm -f "$apt_dir/sources.list.d/"*
for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed 's/^Types:.*$/Types: deb-src/' "$f" > "$apt_dir/sources.list.d/$(basename "$f")"
done

apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
          -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root")

missing=()
for p in "$@"; do
    compgen -G "$dest/$p-[0-9]*/debian/changelog" >/dev/null || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

apt-get "${apt_opts[@]}" update -qq
for p in "${missing[@]}"; do
    # Newest first; a mirror may list a security update whose files it does not hold yet.
    ok=0
    for v in $(apt-cache "${apt_opts[@]}" showsrc "$p" | sed -n 's/^Version: //p' | sort -ruV); do
        if (cd "$dest" && apt-get "${apt_opts[@]}" source -qq "$p=$v"); then ok=1; break; fi
        echo "fetch-sources: $p $v not available, trying an older version" >&2
    done
    [ "$ok" = 1 ] || { echo "fetch-sources: no source package for $p" >&2; exit 1; }
done
