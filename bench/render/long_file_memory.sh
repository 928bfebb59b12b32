#!/usr/bin/env bash
# Peak memory of krel-render on a long file: MINUTES (default 120) of stereo MP3 decoded into a WAV,
# that WAV written as Opus, checked through MP3, corrected with --codec-safe, and the MP3 measured with
# --analyze through AAC. Prints each run's time and maximum resident size; fails when one exceeds
# LIMIT_MB (default 200). It takes minutes, so CTest does not run it.
#   bench/render/long_file_memory.sh build/release/tools/krel-render [MINUTES] [LIMIT_MB]
set -euo pipefail
render=$(realpath "$1")
minutes=${2:-120}
limit_mb=${3:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A 30 s segment encoded once and repeated by stream copy: a long, valid MP3 in a second.
ffmpeg -nostdin -v error -f lavfi -i "sine=f=220:r=44100:d=30" -f lavfi -i "sine=f=330:r=44100:d=30" \
    -filter_complex "[0][1]join=inputs=2:channel_layout=stereo" -c:a libmp3lame -b:a 128k segment.mp3
ffmpeg -nostdin -v error -stream_loop $((minutes * 2 - 1)) -i segment.mp3 -c copy long.mp3

status=0
measure() {
    local name=$1; shift
    /usr/bin/time -f "%e %M" -o time.txt "$render" "$@" > /dev/null
    read -r seconds kb < time.txt
    printf '%-28s %8.1f s %8d MB\n' "$name" "$seconds" $((kb / 1024))
    if (( kb / 1024 > limit_mb )); then status=1; fi
}

measure "MP3 to WAV" --quality x1 long.mp3 long.wav
measure "WAV to Opus" --quality x1 long.wav long.opus
measure "WAV, checked through MP3" --quality x1 --codec-check mp3:320 long.wav checked.wav
measure "WAV, --codec-safe through MP3" --quality x1 --codec-check mp3:128 --codec-safe --ceiling -20 --drive 12 long.wav safe.wav
measure "--analyze MP3, through AAC" --analyze --codec-check aac:256 long.mp3
exit $status
