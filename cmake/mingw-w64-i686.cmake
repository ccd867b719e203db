# Cross-compiles for 32-bit Windows with Debian's MinGW-w64 toolchain, for the
# installations whose Firebird client is 32-bit (a 64-bit program cannot load
# a 32-bit fbclient.dll). The -posix variant of its GCC is the one with
# std::thread and std::mutex (the -win32 variant has neither). Debian ships no
# toolchain file of its own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(INSERE9_MINGW i686-w64-mingw32)
set(CMAKE_C_COMPILER ${INSERE9_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${INSERE9_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${INSERE9_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${INSERE9_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One .exe that needs no DLL of the compiler's beside it (libstdc++,
# libgcc, winpthread): a technician copies a single file.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Where the tests run the programs they build: the loader that starts
# 32-bit Windows programs (package wine32:i386).
find_program(INSERE9_WINE NAMES wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(INSERE9_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${INSERE9_WINE})
endif()
