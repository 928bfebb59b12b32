# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix thread model, static runtime).
# Optional: KREL_WINDOWS_PREFIX, the folder holding the cross-built static libraries (lib/, include/, lib/pkgconfig/).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(krel_triple x86_64-w64-mingw32)
# The -posix compilers: the win32 thread model has no std::thread or std::mutex, which JUCE uses.
set(CMAKE_C_COMPILER ${krel_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${krel_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${krel_triple}-windres)
set(CMAKE_AR ${krel_triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${krel_triple}-gcc-ranlib-posix CACHE FILEPATH "")

# Try-compiles (JUCE's architecture probe among them) see the same prefix as the main configure.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KREL_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${krel_triple})
if(KREL_WINDOWS_PREFIX)
    list(PREPEND CMAKE_FIND_ROOT_PATH "${KREL_WINDOWS_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)   # juceaide and pkg-config run on this machine
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# JUCE's CMake package lives in the Linux multiarch folder, which a Windows target does not search.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(JUCE_DIR /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 CACHE PATH "")

# pkg-config sees only the Windows libraries.
if(KREL_WINDOWS_PREFIX)
    set(ENV{PKG_CONFIG_LIBDIR} "${KREL_WINDOWS_PREFIX}/lib/pkgconfig")
    set(ENV{PKG_CONFIG_PATH} "")
    set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()

# -mbig-obj: JUCE's amalgamated module files come close to COFF's section limit.
set(CMAKE_C_FLAGS_INIT "-Wa,-mbig-obj")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-mbig-obj")
# A static runtime, so the plug-in and the check need no MinGW DLLs beside them.
foreach(kind SHARED MODULE EXE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
endforeach()
