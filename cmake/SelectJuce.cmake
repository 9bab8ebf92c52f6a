# Which JUCE to build against, in order of preference:
#  1. an upstream source tree given with -DRORORA_JUCE_DIR=/path/to/JUCE
#  2. the system's packaged JUCE (Debian: juce-modules-source)
#  3. JUCE 8.0.10 fetched from its public repository (needs network)

if(RORORA_JUCE_DIR)
    if(NOT EXISTS "${RORORA_JUCE_DIR}/CMakeLists.txt")
        message(FATAL_ERROR "RORORA_JUCE_DIR=${RORORA_JUCE_DIR} is not a JUCE source tree")
    endif()
    add_subdirectory("${RORORA_JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)
    get_directory_property(RORORA_JUCE_VERSION DIRECTORY "${RORORA_JUCE_DIR}" DEFINITION JUCE_VERSION)
    set(RORORA_JUCE_ORIGIN "source tree ${RORORA_JUCE_DIR}")
else()
    find_package(JUCE CONFIG QUIET)
    if(JUCE_FOUND)
        set(RORORA_JUCE_VERSION "${JUCE_VERSION}")
        set(RORORA_JUCE_ORIGIN "system package ${JUCE_DIR}")
    else()
        include(FetchContent)
        FetchContent_Declare(juce
            GIT_REPOSITORY https://github.com/juce-framework/JUCE.git
            GIT_TAG 8.0.10
            GIT_SHALLOW TRUE)
        FetchContent_MakeAvailable(juce)
        set(RORORA_JUCE_VERSION 8.0.10)
        set(RORORA_JUCE_ORIGIN "fetched JUCE 8.0.10")
    endif()
endif()

message(STATUS "QIR RORORA: building against JUCE ${RORORA_JUCE_VERSION} from ${RORORA_JUCE_ORIGIN}")
