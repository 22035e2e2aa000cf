# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (the posix thread model, whose standard library
# has std::thread and friends) and runs what it builds, the tests among them, under wine. The dependencies
# come from the folder scripts/windows-deps.sh builds them into; VANTLE_WINDOWS_DEPS names another.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT VANTLE_WINDOWS_DEPS)
    if(DEFINED ENV{VANTLE_WINDOWS_DEPS})
        set(VANTLE_WINDOWS_DEPS $ENV{VANTLE_WINDOWS_DEPS})
    else()
        # The same folder as the script's: named after the digest of the pinned versions.
        file(SHA256 ${CMAKE_CURRENT_LIST_DIR}/windows-deps.txt key)
        string(SUBSTRING ${key} 0 16 key)
        set(cache $ENV{XDG_CACHE_HOME})
        if(NOT cache)
            set(cache $ENV{HOME}/.cache)
        endif()
        set(VANTLE_WINDOWS_DEPS ${cache}/vantle-node/windows-deps/${key})
    endif()
endif()
set(VANTLE_WINDOWS_DEPS ${VANTLE_WINDOWS_DEPS} CACHE PATH "The Windows build's dependencies")
# try_compile projects read this file again without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VANTLE_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${VANTLE_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the dependencies' files only, never this machine's.
set(ENV{PKG_CONFIG_LIBDIR} ${VANTLE_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Programs run in a wine prefix of the build's own, quietly, and hold no pipe of CTest's once they end.
# Debian keeps the 64-bit loader outside PATH.
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all
    ${CMAKE_CURRENT_LIST_DIR}/run-in-wine.sh)

# One executable that needs no DLL beside it: the C and C++ runtimes and winpthreads linked in.
# In C++23 mingw-w64's GCC 12 makes std::type_info::operator== an inline function in every object that
# compares types, while its static libstdc++ still defines it too; the two are the same function, so the
# linker is let take one of them. The link itself goes through lld (mingw-w64-lld/collect2 says why).
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-static -static-libgcc -static-libstdc++ -Wl,--allow-multiple-definition -B${CMAKE_CURRENT_LIST_DIR}/mingw-w64-lld/")
