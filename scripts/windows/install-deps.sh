#!/usr/bin/env bash
# Installs the Debian packages the Windows cross-build and its Wine check need. Does nothing when all are present.
set -euo pipefail

packages=(
  # MinGW-w64 with posix threads: the win32 thread model has no std::thread/std::mutex, which JUCE uses
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
  # the build itself and the library sources
  cmake ninja-build pkg-config ccache dpkg-dev juce-modules-source juce-tools
  # running the Windows plug-in: Wine needs an X display even for windowless code
  wine64 xvfb xauth
)

exec bash "$(dirname "${BASH_SOURCE[0]}")/../install-missing-packages.sh" "${packages[@]}"
