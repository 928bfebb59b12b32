#!/usr/bin/env bash
# Cross-builds the static image libraries that Debian's JUCE links instead of its bundled copies:
# libpng and libjpeg-turbo from Debian's source packages, plus zlib from libz-mingw-w64-dev, all into
# one prefix with pkg-config files. The prefix is kept between runs; a complete one is not rebuilt.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
prefix="$KREL_WIN_PREFIX"
stamp="$prefix/.complete"
if [ -f "$stamp" ]; then
    echo "libraries present: $(cat "$stamp")"
    exit 0
fi

src="$KREL_WIN/src"
work="$KREL_WIN/libs-build"
mingw=/usr/x86_64-w64-mingw32
rm -rf "$prefix" "$work"
mkdir -p "$prefix/lib/pkgconfig" "$prefix/include" "$work"

# zlib: the static archive only, so nothing can pick the DLL import library instead.
cp "$mingw/lib/libz.a" "$prefix/lib/"
cp "$mingw/include/zlib.h" "$mingw/include/zconf.h" "$prefix/include/"
zver=$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$prefix/include/zlib.h")
cat > "$prefix/lib/pkgconfig/zlib.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: zlib
Description: zlib compression library (static, MinGW-w64)
Version: $zver
Libs: -L\${libdir} -lz
Cflags: -I\${includedir}
PC

bash "$KREL_ROOT/scripts/windows/fetch-sources.sh" "$src" libpng1.6 libjpeg-turbo
png_src=$(ls -d "$src"/libpng1.6-[0-9]* | head -1)
jpeg_src=$(ls -d "$src"/libjpeg-turbo-[0-9]* | head -1)

cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$KREL_WIN_TOOLCHAIN" -DKREL_WINDOWS_PREFIX="$prefix"
       -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix")
if command -v ccache >/dev/null; then
    # The prefix lives in the build folder, which a fresh clone does not have; ccache outlives it.
    cross+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="$KREL_ROOT" CCACHE_NOHASHDIR=1
fi

cmake -S "$png_src" -B "$work/png" "${cross[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DCMAKE_INSTALL_LIBDIR=lib -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include" >/dev/null
cmake --build "$work/png" -j "$KREL_WIN_JOBS" >/dev/null
cmake --install "$work/png" >/dev/null

# No SIMD: it would need nasm, and decoding the editor's images is not time-critical.
cmake -S "$jpeg_src" -B "$work/jpeg" "${cross[@]}" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
    -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF -Wno-dev >/dev/null
cmake --build "$work/jpeg" -j "$KREL_WIN_JOBS" --target jpeg-static >/dev/null
cp "$work/jpeg/libjpeg.a" "$prefix/lib/"
cp "$work/jpeg/pkgscripts/libjpeg.pc" "$prefix/lib/pkgconfig/"
# JUCE's JPEG loader defines JPEG_INTERNALS, so it also needs jpegint.h, which an install skips.
cp "$jpeg_src/jpeglib.h" "$jpeg_src/jmorecfg.h" "$jpeg_src/jerror.h" "$jpeg_src/jpegint.h" "$prefix/include/"
# JUCE includes jpeglib.h inside its own namespace and names jpeglibNamespace::boolean; the Windows
# jconfig.h skips that typedef once rpcndr.h is in, which JUCE's Windows headers always bring.
sed '/^#ifndef __RPCNDR_H__/,/^#endif/c\typedef unsigned char boolean;' "$work/jpeg/jconfig.h" > "$prefix/include/jconfig.h"
grep -q '^typedef unsigned char boolean;' "$prefix/include/jconfig.h"

for pc in zlib libpng libjpeg; do
    PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" pkg-config --exists "$pc"
done
echo "$(basename "$png_src") $(basename "$jpeg_src") zlib-$zver" > "$stamp"
echo "libraries built: $(cat "$stamp")"
