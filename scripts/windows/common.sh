# Shared by the Windows scripts: where the cross-build lives, on top of the project's step timing.
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
KREL_WIN="$KREL_ROOT/build/windows"
KREL_WIN_PREFIX="$KREL_WIN/prefix"          # static libpng, libjpeg-turbo and zlib for Windows
KREL_WIN_TOOLCHAIN="$KREL_ROOT/cmake/toolchains/mingw-w64-x86_64.cmake"
KREL_WIN_JOBS="${KREL_JOBS:-2}"
