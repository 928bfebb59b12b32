#!/usr/bin/env bash
# Installs the Debian packages Krel's build and checks need. Does nothing when they are all present.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config ccache clang libclang-rt-14-dev
  python3  # fixes the LV2 description after the build; the Standalone tests read screenshots with it
  # JUCE 7.0.5 and what its modules link on Linux
  juce-modules-source juce-tools lv2-dev
  libasound2-dev libcurl4-gnutls-dev libflac-dev libfreetype-dev libgl-dev libgtk-3-dev libjpeg-dev
  libpng-dev libvorbis-dev libogg-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
  zlib1g-dev libfontconfig1-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  x42-plugins  # the LV2 limiter krel_peer_bench measures Krel against
  libebur128-dev  # loudness and an outside true-peak meter for krel-render and the tests
  # krel-render's lossy codecs (FFmpeg's libraries); ffmpeg/ffprobe only in tests
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev ffmpeg
  # looking at and listening to the product
  xvfb xauth x11-apps xdotool imagemagick sox
  # release artefacts (scripts/package.sh) and their checks (scripts/check-packages.sh)
  dpkg-dev lintian librsvg2-bin zip unzip nsis man-db groff-base bash-completion file
  # krel-render's catalogue batch on real batch engines (scripts/check-batch-engines.sh): a one-node
  # Slurm cluster with its munge authentication, and GNU parallel
  slurm-wlm munge parallel
)

exec bash "$(dirname "${BASH_SOURCE[0]}")/install-missing-packages.sh" "${packages[@]}"
