# Toolchain for Windows x64 builds on Debian with MinGW-w64
# (g++-mingw-w64-x86-64-posix; wine64 to run what the build runs):
#
#   cmake -S . -B build-win -G Ninja --toolchain cmake/MinGW-w64-x86_64.cmake \
#         -DRORORA_JUCE_DIR=/path/to/JUCE-7.x -DRORORA_HWY_INCLUDE_DIR=/folder/holding/only/hwy
#
# It names the target only; what the project does for that target is decided
# in cmake/Platform.cmake.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The posix thread model: JUCE needs std::thread and std::mutex, which GCC 12's
# win32 model lacks.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Headers, libraries and packages from the MinGW sysroot only: the host's
# (glibc's headers, Debian's JUCE, pkg-config's .pc files) must never leak in.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} /usr/x86_64-w64-mingw32/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# GCC's runtime, libstdc++ and winpthreads linked in, so the bundles and the
# app import nothing but the system's DLLs.
set(static_runtime "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${static_runtime}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${static_runtime}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${static_runtime}")

# Programs the build runs (JUCE's LV2 helper writes the Turtle by loading the
# built DLL) run under Wine.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    find_program(RORORA_WINE64 wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
    if(RORORA_WINE64)
        set(CMAKE_CROSSCOMPILING_EMULATOR "${RORORA_WINE64}")
    endif()
endif()
