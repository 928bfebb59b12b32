#!/usr/bin/env bash
# Throughput and memory of krel-render over a catalogue of songs: FILES tracks (default 40) of
# SECONDS each (default 30), in albums of 10, made from the song excerpts the ceiling table uses at
# varied levels. Renders the catalogue as a plain batch, with --codec-safe through MP3, and as a full
# delivery (FLAC, MP3, AAC, Opus, each corrected), one core per file; prints each run's time, files
# per hour per core and maximum resident size, then the plain batch's memory over a quarter of the
# catalogue against the whole: a process whose memory grows with the list would show it there.
# A file that fails is counted and the run goes on. It takes minutes, so CTest does not run it.
#   bench/render/catalogue_throughput.sh build/release/tools/krel-render [FILES] [SECONDS]
set -euo pipefail
render=$(realpath "$1")
files=${2:-40}
seconds=${3:-30}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
material="$root/tests/ceiling/material"
cores=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Each track: the four excerpts one after another from a different one each time, repeated to
# length, at its own level.
mapfile -t excerpts < <(ls "$material"/*.flac | sort)
for ((i = 0; i < files; ++i)); do
    album=$(printf 'album%02d' $((i / 10)))
    mkdir -p "catalogue/$album"
    order=()
    for ((k = 0; k < ${#excerpts[@]}; ++k)); do order+=("${excerpts[$(((i + k) % ${#excerpts[@]}))]}"); done
    sox "${order[@]}" "catalogue/$album/track$((i % 10 + 1)).flac" repeat 10 trim 0 "$seconds" gain -n $((-(i % 5) * 2 - 1))
done
find catalogue -name '*.flac' | sort > list.txt
head -n $((files / 4)) list.txt > quarter.txt

measure() {
    local name=$1 count=$2; shift 2
    rm -rf out
    # A file that fails (a codec no ceiling holds) is counted, not a reason to stop.
    /usr/bin/time -f "%e %M" -o time.txt "$render" --json -j "$cores" --out-dir out "$@" > report.json 2> errors.txt || true
    read -r elapsed kb < <(tail -n 1 time.txt)
    failed=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["summary"]["failed"])' report.json)
    awk -v n="$name" -v c="$count" -v s="$elapsed" -v k="$kb" -v cores="$cores" -v f="$failed" \
        'BEGIN { printf "%-34s %4d files %8.1f s %9.0f files/h/core %6d MB  %d failed\n", n, c, s, c * 3600 / (s * cores), k / 1024, f }'
}

echo "catalogue: $files tracks of $seconds s, $cores cores"
measure "plain (FLAC, x4)" "$files" --files-from list.txt --ceiling -1
measure "--codec-safe through MP3 320" "$files" --files-from list.txt --ceiling -1 --codec-check mp3:320 --codec-safe
measure "delivery flac,mp3,aac,opus" "$files" --files-from list.txt --ceiling -1 --codec-safe \
    --deliver flac,mp3:320,aac:256,opus:160
measure "plain, a quarter of the list" $((files / 4)) --files-from quarter.txt --ceiling -1
