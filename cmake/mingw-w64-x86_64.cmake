# Cross-building the Windows program on Debian with mingw-w64 (g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The posix flavour of the compiler, for std::thread and std::mutex; the compiler's own
# libraries (libgcc, libstdc++, winpthread) are linked in statically, so the .exe needs
# no DLL beyond those of Windows itself. Programs built for the tests run under wine64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(krv_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${krv_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${krv_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${krv_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${krv_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 7 and later: the calls the platform layer makes (ReplaceFileW, job objects,
# GetFileInformationByHandleEx) are there.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 UNICODE _UNICODE)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under wine (a fresh prefix of the build's, set up by
# scripts/test-windows.sh), through CTest and gtest_discover_tests alike.
find_program(KRV_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(KRV_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KRV_WINE})
endif()
