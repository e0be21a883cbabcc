# Cross-build for 64-bit Windows with Debian's mingw-w64 (POSIX thread model), run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELMORA_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELMORA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELMORA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELMORA_MINGW_TRIPLE}-windres)

# Libraries built for Windows (OpenSSL and the image codecs from scripts/setup-windows) live in a
# cache outside the tree; everything else comes from the mingw sysroot, never from the host.
set(VELMORA_WINDOWS_DEPS "$ENV{HOME}/.cache/velmora/windows/prefix" CACHE PATH
    "Prefix holding the libraries built for Windows")
set(CMAKE_FIND_ROOT_PATH /usr/${VELMORA_MINGW_TRIPLE} ${VELMORA_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debug objects of Asio-heavy units pass the 2^16 sections of the plain COFF format. Windows 10
# APIs, no min/max macros, and windows.h without its rarely used headers.
set(VELMORA_MINGW_FLAGS "-Wa,-mbig-obj -DWIN32_LEAN_AND_MEAN -DNOMINMAX -D_WIN32_WINNT=0x0A00")
set(CMAKE_C_FLAGS_INIT "${VELMORA_MINGW_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${VELMORA_MINGW_FLAGS}")

# Test programs and the build's own probes run through the wine runner. libstdc++ stays a DLL:
# linked statically at -O0 its std::type_info comparisons clash; the runner puts the runtime's
# folders on WINEPATH.
get_filename_component(VELMORA_WINE_RUN "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMORA_WINE_RUN})
