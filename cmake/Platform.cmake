# Every choice the build makes by target platform, in one place, as plain
# functions of (system, compiler, architectures) so that tests/PlatformTest.cmake
# can check them for targets this machine cannot build for.
#
# The architectures are the target's, never the build host's.

# Canonical names: x86_64, x86, arm64, or the name as given (lower case).
function(rorora_normalise_architecture out name)
    string(TOLOWER "${name}" arch)
    if(arch MATCHES "^(x86_64|amd64|x64|em64t)$")
        set(arch x86_64)
    elseif(arch MATCHES "^(i[3-6]86|x86)$")
        set(arch x86)
    elseif(arch MATCHES "^(arm64|aarch64|arm64e)$")
        set(arch arm64)
    endif()
    set(${out} "${arch}" PARENT_SCOPE)
endfunction()

# The architectures the compiler targets. macOS: CMAKE_OSX_ARCHITECTURES (one
# or several slices), else the processor; MSVC: the compiler's own target
# (CMAKE_SYSTEM_PROCESSOR is the host's there); elsewhere the processor, which
# a cross toolchain file sets to the target's.
function(rorora_target_architectures out)
    cmake_parse_arguments(ARG "" "SYSTEM;COMPILER_ARCHITECTURE_ID;SYSTEM_PROCESSOR" "OSX_ARCHITECTURES" ${ARGN})
    if(ARG_SYSTEM STREQUAL "Darwin" AND ARG_OSX_ARCHITECTURES)
        set(raw ${ARG_OSX_ARCHITECTURES})
    elseif(ARG_COMPILER_ARCHITECTURE_ID)
        set(raw "${ARG_COMPILER_ARCHITECTURE_ID}")
    else()
        set(raw "${ARG_SYSTEM_PROCESSOR}")
    endif()
    set(result "")
    foreach(name IN LISTS raw)
        rorora_normalise_architecture(arch "${name}")
        list(APPEND result "${arch}")
    endforeach()
    list(REMOVE_DUPLICATES result)
    set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Sets <prefix>_<decision> in the caller's scope:
#   JACK            the Standalone app's JACK backend (JUCE_JACK): only where JACK
#                   is the system's (JUCE 8 compiles it on macOS and Windows too,
#                   and then needs jack.h)
#   SIMD_WIDE       the vector kernels are compiled for AVX2 and AVX-512 as
#                   well as the 128-bit targets (Highway leaves out what a
#                   compiler or an architecture cannot take)
#   EXACT_FP_FLAGS  options for the signal sources: no contraction into fused
#                   multiply-add (arm64's baseline has it, Highway's AVX2 and
#                   AVX-512 targets too), so every target and every lane rounds alike
#   MATH_FLAGS      options for our sources: no errno, no trapping (same results)
#   WARNINGS        our strict warnings
#   SYSTEM_INCLUDE  the option that makes a folder's headers system headers (joined to the folder)
#   NO_EXCEPTIONS_FLAGS  code built without exceptions
#   ELF_EXPORTS     the bundles' exports are controlled with GNU ld's options
#   EXPORT_MAP_OPTION  the link option that limits a bundle's exports to a
#                   version script's list (joined to the file); empty: none
#   LINUX           what relies on Linux is built: the tests that need X11,
#                   glibc's allocator, POSIX child processes and the Linux
#                   bundle layout, the benchmark's second bundle, the install
#                   rules and the Debian package
function(rorora_platform_decisions prefix)
    cmake_parse_arguments(ARG "" "SYSTEM;COMPILER;FRONTEND" "ARCHITECTURES" ${ARGN})
    if(NOT ARG_SYSTEM OR NOT ARG_COMPILER)
        message(FATAL_ERROR "rorora_platform_decisions: SYSTEM and COMPILER are required")
    endif()

    set(gnu_style OFF)
    if(ARG_COMPILER MATCHES "^(GNU|Clang|AppleClang)$" AND NOT ARG_FRONTEND STREQUAL "MSVC")
        set(gnu_style ON)
    endif()
    set(linux_like OFF)
    if(ARG_SYSTEM MATCHES "^(Linux|FreeBSD|NetBSD|OpenBSD|DragonFly)$")
        set(linux_like ON)
    endif()

    set(jack ${linux_like})

    # GCC on Windows cannot align the stack beyond 16 bytes for spilled AVX
    # registers (GCC bug 54412), so MinGW keeps to the 128-bit targets.
    set(simd_wide ON)
    if(ARG_COMPILER STREQUAL "GNU" AND ARG_SYSTEM STREQUAL "Windows")
        set(simd_wide OFF)
    endif()

    if(gnu_style)
        set(exact_fp -ffp-contract=off)
        set(math -fno-math-errno -fno-trapping-math)
        set(warnings -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
            -Wnon-virtual-dtor -Woverloaded-virtual -Wdouble-promotion -Wcast-align -Wunused)
        set(system_include -isystem)
        set(no_exceptions -fno-exceptions)
    else()
        # MSVC rounds as written under its default /fp:precise: it contracts
        # only when asked (/fp:contract), and sets no errno in vector code.
        set(exact_fp "")
        set(math "")
        set(warnings /W4 /external:W0)
        set(system_include /external:I)
        set(no_exceptions /EHs-c-)
    endif()

    set(elf_exports OFF)
    set(export_map "")
    if(linux_like AND NOT ARG_COMPILER STREQUAL "MSVC")
        set(elf_exports ON)
        set(export_map "-Wl,--version-script=")
    endif()
    set(linux OFF)
    if(ARG_SYSTEM STREQUAL "Linux")
        set(linux ON)
    endif()

    set(${prefix}_JACK ${jack} PARENT_SCOPE)
    set(${prefix}_SIMD_WIDE ${simd_wide} PARENT_SCOPE)
    set(${prefix}_EXACT_FP_FLAGS "${exact_fp}" PARENT_SCOPE)
    set(${prefix}_MATH_FLAGS "${math}" PARENT_SCOPE)
    set(${prefix}_WARNINGS "${warnings}" PARENT_SCOPE)
    set(${prefix}_SYSTEM_INCLUDE "${system_include}" PARENT_SCOPE)
    set(${prefix}_NO_EXCEPTIONS_FLAGS "${no_exceptions}" PARENT_SCOPE)
    set(${prefix}_ELF_EXPORTS ${elf_exports} PARENT_SCOPE)
    set(${prefix}_EXPORT_MAP_OPTION "${export_map}" PARENT_SCOPE)
    set(${prefix}_LINUX ${linux} PARENT_SCOPE)
endfunction()

# This build's decisions, as RORORA_PLATFORM_<decision>.
if(NOT CMAKE_SCRIPT_MODE_FILE)
    set(compiler_architecture "")
    if(MSVC)
        set(compiler_architecture "${CMAKE_CXX_COMPILER_ARCHITECTURE_ID}")
    endif()
    rorora_target_architectures(RORORA_TARGET_ARCHITECTURES
        SYSTEM "${CMAKE_SYSTEM_NAME}"
        OSX_ARCHITECTURES ${CMAKE_OSX_ARCHITECTURES}
        COMPILER_ARCHITECTURE_ID "${compiler_architecture}"
        SYSTEM_PROCESSOR "${CMAKE_SYSTEM_PROCESSOR}")
    rorora_platform_decisions(RORORA_PLATFORM
        SYSTEM "${CMAKE_SYSTEM_NAME}"
        COMPILER "${CMAKE_CXX_COMPILER_ID}"
        FRONTEND "${CMAKE_CXX_COMPILER_FRONTEND_VARIANT}"
        ARCHITECTURES ${RORORA_TARGET_ARCHITECTURES})
    message(STATUS "QIR RORORA: target ${CMAKE_SYSTEM_NAME} (${RORORA_TARGET_ARCHITECTURES}), ${CMAKE_CXX_COMPILER_ID}; "
                   "JACK ${RORORA_PLATFORM_JACK}, AVX2 and AVX-512 kernels ${RORORA_PLATFORM_SIMD_WIDE}")
endif()
