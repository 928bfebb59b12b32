#!/usr/bin/env bash
# Takes the README's picture of the Standalone with music playing through it, on a machine without a
# sound card: ALSA's default capture device reads the music from a raw file (its playback goes nowhere),
# the Standalone runs under Xvfb with its input unmuted, the ceiling is dragged down and HYBRID picked.
#
#   scripts/editor-picture.sh MUSIC-FILE [OUTPUT.png] [SECONDS]
#
# MUSIC-FILE is anything sox reads. The null device does not pace the audio thread, so the music runs
# faster than real time; it is repeated to last, and the history shows its last seconds as it would live.
set -euo pipefail

music=${1:?usage: scripts/editor-picture.sh MUSIC-FILE [OUTPUT.png] [SECONDS]}
output=${2:-docs/editor.png}
seconds=${3:-10}
standalone=build/release/krel_core_artefacts/Release/Standalone/Krel
[[ -x $standalone ]] || { echo "error: build the Standalone first (scripts/build.sh)" >&2; exit 1; }

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.config"

sox "$music" -r 48000 -c 2 -b 16 -e signed-integer -t raw "$home/once.raw"
for _ in $(seq 1 200); do cat "$home/once.raw"; done > "$home/music.raw"

cat > "$home/.asoundrc" <<ALSA
pcm.musicfile { type file; slave.pcm "null"; file "/dev/null"; infile "$home/music.raw"; format "raw" }
pcm.musicin { type plug; slave { pcm "musicfile"; format S16_LE; rate 48000; channels 2 } }
pcm.!default { type asym; playback.pcm "null"; capture.pcm "musicin" }
ALSA
cat > "$home/.config/Krel.settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES><VALUE name="shouldMuteInput" val="0"/></PROPERTIES>
XML

cat > "$home/take.sh" <<TAKE
"$standalone" &
sleep 4
window=\$(xdotool search --onlyvisible --name '^Krel\$' | head -1)
xdotool windowmove "\$window" 0 0
sleep 1
# Ceiling knob dragged down by 70 pixels, then HYBRID.
xdotool mousemove 80 470 mousedown 1 mousemove 80 490 mousemove 80 520 mousemove 80 540 mouseup 1
xdotool mousemove 368 451 click 1 mousemove 450 30
sleep $seconds
import -window "\$window" "$output"
kill %1
TAKE
HOME=$home xvfb-run -a -s "-screen 0 1280x1024x24" bash "$home/take.sh"
echo "wrote $output"
