# The plug-in itself: JUCE's shared-code target (static library, JUCE compiled
# once) plus the VST3 bundle that wraps it.

juce_add_plugin(QirRorora
    PRODUCT_NAME "QIR RORORA"
    COMPANY_NAME "QIR Audio"
    COMPANY_WEBSITE ""
    COMPANY_EMAIL ""
    BUNDLE_ID "com.qiraudio.rorora"
    VERSION 0.1.0
    PLUGIN_MANUFACTURER_CODE Qirv
    PLUGIN_CODE Qsy1
    FORMATS VST3
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Instrument Synth
    COPY_PLUGIN_AFTER_BUILD FALSE)

file(GLOB RORORA_SOURCES CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/plugin/*.cpp"
    "${PROJECT_SOURCE_DIR}/lib/syn/*.cpp"
    "${PROJECT_SOURCE_DIR}/lib/ui/*.cpp")

target_sources(QirRorora PRIVATE ${RORORA_SOURCES})

# Strict warnings for our own files only; JUCE's module sources compile in the
# same target and are not ours to police.
# JUCE's own headers are read as system headers there, so only our code is checked.
set(RORORA_WARNINGS
    "-isystem${JUCE_MODULES_DIR}"
    "-isystem${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK"
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Woverloaded-virtual -Wdouble-promotion -Wcast-align -Wunused)
# No errno from the maths library and no trapping comparisons: std::sqrt and
# clamps become single instructions the vectoriser can use (results are unchanged).
set_source_files_properties(${RORORA_SOURCES} PROPERTIES COMPILE_OPTIONS "${RORORA_WARNINGS};-fno-math-errno;-fno-trapping-math")

target_include_directories(QirRorora PUBLIC "${PROJECT_SOURCE_DIR}")

# Highway's vector maths for the drive stage: header-only, nothing of it is linked.
find_path(RORORA_HWY_INCLUDE_DIR hwy/contrib/math/math-inl.h REQUIRED)
target_include_directories(QirRorora SYSTEM PRIVATE "${RORORA_HWY_INCLUDE_DIR}")

target_compile_definitions(QirRorora
    PUBLIC
        # JUCE 8 has no splash screen and warns about the flag.
        $<$<VERSION_LESS:${RORORA_JUCE_VERSION},8>:JUCE_DISPLAY_SPLASH_SCREEN=0>
        JUCE_REPORT_APP_USAGE=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        # Tests and tools host the built bundle through JUCE's VST3 hosting;
        # JUCE keeps its SDK headers-only in the client when this is on.
        JUCE_PLUGINHOST_VST3=1
        # The benchmark hosts a peer instrument through JUCE's LV2 hosting.
        JUCE_PLUGINHOST_LV2=1
        # Tests and tools pump the message loop while hosting the bundle.
        JUCE_MODAL_LOOPS_PERMITTED=1
        # Only WAV is ever read or written (by the render tool); Debian's JUCE
        # ships without the other codecs' sources.
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0)

target_link_libraries(QirRorora
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_audio_formats
        # The render tool's spectrogram uses its FFT; compiled here so JUCE stays built once.
        juce::juce_dsp
    PUBLIC
        juce::juce_recommended_config_flags)

# Everything that links the plug-in's code (tests, benchmarks, tools) goes
# through this target: it carries JUCE's include paths and definitions without
# JUCE's module sources, so JUCE is compiled exactly once.
add_library(rorora_shared INTERFACE)
target_link_libraries(rorora_shared INTERFACE QirRorora)
target_include_directories(rorora_shared INTERFACE
    "$<TARGET_PROPERTY:QirRorora,INCLUDE_DIRECTORIES>")
target_compile_definitions(rorora_shared INTERFACE
    "$<TARGET_PROPERTY:QirRorora,COMPILE_DEFINITIONS>")
target_compile_options(rorora_shared INTERFACE ${RORORA_WARNINGS})

# The bundle directory: the shared object lives in <bundle>/Contents/<arch>/.
get_target_property(RORORA_VST3_BINARY_DIR QirRorora_VST3 LIBRARY_OUTPUT_DIRECTORY)
get_filename_component(RORORA_VST3_BUNDLE "${RORORA_VST3_BINARY_DIR}" DIRECTORY)
get_filename_component(RORORA_VST3_BUNDLE "${RORORA_VST3_BUNDLE}" DIRECTORY)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # The LV2 hosting compiled into the shared code brings lilv, serd, sord and
    # zix with default visibility; keep them out of the bundle's exported symbols
    # so a host's own copies can never be bound in their place.
    target_link_options(QirRorora_VST3 PRIVATE "-Wl,--exclude-libs,ALL")
endif()

if(RORORA_SANITIZE)
    # JUCE links the bundle with --no-undefined; sanitized, the runtime lives
    # in the host executable and the bundle finds it when loaded.
    target_link_options(QirRorora_VST3 PRIVATE "-Wl,-z,undefs")
endif()
