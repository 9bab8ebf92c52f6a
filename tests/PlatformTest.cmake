# cmake -P tests/PlatformTest.cmake: the build's platform decisions for the
# targets CI builds (and a few it does not), checked without their compilers;
# the cross toolchain files; then that no other CMake file decides by platform
# behind the module's back.

cmake_minimum_required(VERSION 3.22)
include("${CMAKE_CURRENT_LIST_DIR}/../cmake/Platform.cmake")

set(failures 0)
function(expect case what actual expected)
    if(NOT "${actual}" STREQUAL "${expected}")
        message(SEND_ERROR "${case}: ${what} is '${actual}', expected '${expected}'")
        math(EXPR count "${failures} + 1")
        set(failures ${count} PARENT_SCOPE)
    endif()
endfunction()

set(gnu_warnings "-Wall;-Wextra;-Wpedantic;-Wshadow;-Wconversion;-Wsign-conversion;-Wnon-virtual-dtor;-Woverloaded-virtual;-Wdouble-promotion;-Wcast-align;-Wunused")

# name | system | compiler | frontend | CMAKE_OSX_ARCHITECTURES (, between slices)
#      | compiler's target (MSVC) | CMAKE_SYSTEM_PROCESSOR
#   -> architectures (, between) | JACK | AVX2 and AVX-512 kernels | GCC-style flags | ELF exports | Linux parts
set(cases
    "Linux GCC x86-64|Linux|GNU||||x86_64|x86_64|ON|ON|ON|ON|ON"
    "Linux Clang arm64|Linux|Clang||||aarch64|arm64|ON|ON|ON|ON|ON"
    "Linux GCC 32-bit x86|Linux|GNU||||i686|x86|ON|ON|ON|ON|ON"
    "FreeBSD Clang x86-64|FreeBSD|Clang||||amd64|x86_64|ON|ON|ON|ON|OFF"
    "Windows MinGW x86-64|Windows|GNU||||x86_64|x86_64|OFF|OFF|ON|OFF|OFF"
    "Windows MSVC x64|Windows|MSVC|||x64|AMD64|x86_64|OFF|ON|OFF|OFF|OFF"
    "Windows MSVC arm64 from an x64 host|Windows|MSVC|||ARM64|AMD64|arm64|OFF|ON|OFF|OFF|OFF"
    "Windows clang-cl x64|Windows|Clang|MSVC||x64|AMD64|x86_64|OFF|ON|OFF|OFF|OFF"
    "macOS x86-64 built on Apple silicon|Darwin|AppleClang||x86_64||arm64|x86_64|OFF|ON|ON|OFF|OFF"
    "macOS arm64 built on Intel|Darwin|AppleClang||arm64||x86_64|arm64|OFF|ON|ON|OFF|OFF"
    "macOS universal|Darwin|AppleClang||arm64,x86_64||arm64|arm64,x86_64|OFF|ON|ON|OFF|OFF"
    "macOS host's own architecture|Darwin|AppleClang||||arm64|arm64|OFF|ON|ON|OFF|OFF")

foreach(row IN LISTS cases)
    string(REPLACE "|" ";" fields "${row}")
    list(LENGTH fields n)
    if(NOT n EQUAL 13)
        message(FATAL_ERROR "malformed case (${n} fields): ${row}")
    endif()
    foreach(i name system compiler frontend osx compiler_arch processor
              want_archs want_jack want_wide want_gnu want_elf want_linux)
        list(POP_FRONT fields value)
        set(${i} "${value}")
    endforeach()
    string(REPLACE "," ";" osx "${osx}")

    rorora_target_architectures(archs SYSTEM "${system}" OSX_ARCHITECTURES ${osx}
        COMPILER_ARCHITECTURE_ID "${compiler_arch}" SYSTEM_PROCESSOR "${processor}")
    rorora_platform_decisions(P SYSTEM "${system}" COMPILER "${compiler}" FRONTEND "${frontend}" ARCHITECTURES ${archs})

    string(REPLACE ";" "," archs "${archs}")
    expect("${name}" "architectures" "${archs}" "${want_archs}")
    expect("${name}" "JACK" "${P_JACK}" "${want_jack}")
    expect("${name}" "AVX2 and AVX-512 kernels" "${P_SIMD_WIDE}" "${want_wide}")
    expect("${name}" "ELF export control" "${P_ELF_EXPORTS}" "${want_elf}")
    set(want_map "")
    if(want_elf)
        set(want_map "-Wl,--version-script=")
    endif()
    expect("${name}" "export map option" "${P_EXPORT_MAP_OPTION}" "${want_map}")
    expect("${name}" "Linux parts" "${P_LINUX}" "${want_linux}")
    if(want_gnu)
        expect("${name}" "warnings" "${P_WARNINGS}" "${gnu_warnings}")
        expect("${name}" "system include" "${P_SYSTEM_INCLUDE}" "-isystem")
        expect("${name}" "maths flags" "${P_MATH_FLAGS}" "-fno-math-errno;-fno-trapping-math")
        expect("${name}" "exact rounding" "${P_EXACT_FP_FLAGS}" "-ffp-contract=off")
    else()
        expect("${name}" "warnings" "${P_WARNINGS}" "/W4;/external:W0")
        expect("${name}" "system include" "${P_SYSTEM_INCLUDE}" "/external:I")
        expect("${name}" "maths flags" "${P_MATH_FLAGS}" "")
        expect("${name}" "exact rounding" "${P_EXACT_FP_FLAGS}" "")
    endif()
    # No GCC-style option may ever reach MSVC, nor an MSVC one GCC or Clang.
    set(all ${P_EXACT_FP_FLAGS} ${P_MATH_FLAGS} ${P_WARNINGS} ${P_SYSTEM_INCLUDE})
    foreach(flag IN LISTS all)
        if(want_gnu AND flag MATCHES "^/")
            expect("${name}" "option style" "${flag}" "a GCC-style option")
        elseif(NOT want_gnu AND flag MATCHES "^-")
            expect("${name}" "option style" "${flag}" "an MSVC-style option")
        endif()
    endforeach()
endforeach()

set(root "${CMAKE_CURRENT_LIST_DIR}/..")

# Toolchain files | the case above for the target each names. A toolchain file
# must name that target, keep the host's headers, libraries and packages out of
# the build (glibc's headers, Debian's JUCE), and link GCC's runtime in, or the
# bundles would need DLLs no Windows machine has. Every toolchain file must be
# listed here: the scan below takes any other file naming a system for a
# decision made behind cmake/Platform.cmake's back.
set(toolchains "cmake/MinGW-w64-x86_64.cmake|Windows MinGW x86-64")
function(check_toolchain file case_name)
    include("${root}/${file}")
    foreach(row IN LISTS cases)
        string(REPLACE "|" ";" fields "${row}")
        list(GET fields 0 name)
        if(name STREQUAL case_name)
            list(GET fields 1 system)
            list(GET fields 6 processor)
        endif()
    endforeach()
    if(NOT DEFINED system)
        message(FATAL_ERROR "${file}: no case named '${case_name}'")
    endif()
    rorora_normalise_architecture(want_arch "${processor}")
    rorora_normalise_architecture(arch "${CMAKE_SYSTEM_PROCESSOR}")
    expect("${file}" "system" "${CMAKE_SYSTEM_NAME}" "${system}")
    expect("${file}" "architecture" "${arch}" "${want_arch}")
    if(NOT CMAKE_FIND_ROOT_PATH)
        expect("${file}" "CMAKE_FIND_ROOT_PATH" "" "a sysroot")
    endif()
    foreach(kind LIBRARY INCLUDE PACKAGE)
        expect("${file}" "find mode for ${kind}" "${CMAKE_FIND_ROOT_PATH_MODE_${kind}}" "ONLY")
    endforeach()
    foreach(kind EXE SHARED MODULE)
        separate_arguments(flags UNIX_COMMAND "${CMAKE_${kind}_LINKER_FLAGS_INIT}")
        foreach(flag -static -static-libgcc -static-libstdc++)
            if(NOT flag IN_LIST flags)
                expect("${file}" "${kind} link flags" "${flags}" "flags with ${flag}")
            endif()
        endforeach()
    endforeach()
    set(failures ${failures} PARENT_SCOPE)
endfunction()
set(toolchain_files "")
foreach(entry IN LISTS toolchains)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 file)
    list(GET entry 1 case_name)
    check_toolchain("${file}" "${case_name}")
    list(APPEND toolchain_files "${file}")
endforeach()

# The platform may only be read in cmake/Platform.cmake (and named in a toolchain file).
file(GLOB_RECURSE build_files "${root}/CMakeLists.txt" "${root}/*.cmake")
foreach(file IN LISTS build_files)
    file(RELATIVE_PATH where "${root}" "${file}")
    if(where MATCHES "^(cmake/Platform|tests/PlatformTest)\\.cmake$" OR where MATCHES "^build[^/]*/"
       OR where IN_LIST toolchain_files)
        continue()
    endif()
    file(STRINGS "${file}" hits REGEX "CMAKE_SYSTEM_NAME|CMAKE_SYSTEM_PROCESSOR|CMAKE_OSX_ARCHITECTURES|CMAKE_CXX_COMPILER_ID|JUCE_JACK=1|-mavx|-isystem|if\\((WIN32|APPLE|MSVC|UNIX|LINUX)")
    foreach(hit IN LISTS hits)
        expect("${where}" "a line deciding by platform" "${hit}" "none outside cmake/Platform.cmake")
    endforeach()
endforeach()

if(failures GREATER 0)
    message(FATAL_ERROR "${failures} platform decisions wrong")
endif()
list(LENGTH cases total)
list(LENGTH toolchains toolchain_count)
message(STATUS "platform decisions right for ${total} targets and ${toolchain_count} toolchain file(s)")
