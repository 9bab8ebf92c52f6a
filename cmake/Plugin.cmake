# The plug-in itself: JUCE's shared-code target (static library) plus the thin
# format wrappers around it: the VST3 and LV2 bundles and the Standalone app.
# Then the host side (rorora_host) that tests, benchmarks and tools link: the
# same objects, with JUCE's plug-in hosting that the bundles must not carry.

# Identifies the LV2 plug-in in every saved project: never change it.
set(RORORA_LV2_URI "https://qiraudio.com/plugins/rorora")

juce_add_plugin(QirRorora
    PRODUCT_NAME "QIR RORORA"
    COMPANY_NAME "QIR Audio"
    COMPANY_WEBSITE ""
    COMPANY_EMAIL ""
    BUNDLE_ID "com.qiraudio.rorora"
    VERSION 0.1.0
    PLUGIN_MANUFACTURER_CODE Qirv
    PLUGIN_CODE Qsy1
    FORMATS VST3 LV2 Standalone
    LV2URI "${RORORA_LV2_URI}"
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Instrument Synth
    COPY_PLUGIN_AFTER_BUILD FALSE)

file(GLOB RORORA_JUCE_SOURCES CONFIGURE_DEPENDS RELATIVE "${PROJECT_SOURCE_DIR}"
    "${PROJECT_SOURCE_DIR}/plugin/*.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/presets/*.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/editor/*.cpp"
    "${PROJECT_SOURCE_DIR}/lib/ui/*.cpp")
# Xlib's macros (None, Bool, Status) would meet JUCE's names: compiled apart, where the X server is read.
list(FILTER RORORA_JUCE_SOURCES EXCLUDE REGEX "XDesktopSettings\\.cpp$")
list(TRANSFORM RORORA_JUCE_SOURCES PREPEND "${PROJECT_SOURCE_DIR}/" OUTPUT_VARIABLE RORORA_JUCE_SOURCE_PATHS)
target_sources(QirRorora PRIVATE ${RORORA_JUCE_SOURCE_PATHS})

# Reading JUCE's headers is most of what each plug-in and editor file costs to
# compile, so those files compile as one batch that reads them once: a tenth
# of the time, and a shorter first build on a musician's machine.
# Off, every file compiles alone, as IDEs' code models prefer.
option(RORORA_BATCH_SOURCES "Compile the plug-in's JUCE-heavy files as one translation unit" ON)
if(RORORA_BATCH_SOURCES)
    set(RORORA_BATCH "${CMAKE_CURRENT_BINARY_DIR}/QirRorora_batch.cpp")
    set(content "// Written by cmake/Plugin.cmake: the plug-in's JUCE-heavy files, compiled together.\n")
    foreach(source IN LISTS RORORA_JUCE_SOURCES)
        string(APPEND content "#include \"${source}\"\n")
    endforeach()
    file(CONFIGURE OUTPUT "${RORORA_BATCH}" CONTENT "${content}" @ONLY)
    set_source_files_properties(${RORORA_JUCE_SOURCE_PATHS} PROPERTIES HEADER_FILE_ONLY TRUE)
    target_sources(QirRorora PRIVATE "${RORORA_BATCH}")
    set(RORORA_SOURCES "${RORORA_BATCH}")
else()
    set(RORORA_SOURCES ${RORORA_JUCE_SOURCE_PATHS})
endif()

# Strict warnings for our own files only; JUCE's module sources compile in the
# same target and are not ours to police.
# JUCE's own headers are read as system headers there, so only our code is checked.
set(RORORA_WARNINGS
    "${RORORA_PLATFORM_SYSTEM_INCLUDE}${JUCE_MODULES_DIR}"
    "${RORORA_PLATFORM_SYSTEM_INCLUDE}${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK"
    ${RORORA_PLATFORM_WARNINGS})
# No errno from the maths library and no trapping comparisons; no multiply and
# add fused behind our back, as in the engine (lib/syn/CMakeLists.txt).
set_source_files_properties(${RORORA_SOURCES} PROPERTIES COMPILE_OPTIONS
    "${RORORA_WARNINGS};${RORORA_PLATFORM_EXACT_FP_FLAGS};${RORORA_PLATFORM_MATH_FLAGS}")

target_include_directories(QirRorora PUBLIC "${PROJECT_SOURCE_DIR}")

target_compile_definitions(QirRorora
    PUBLIC
        # JUCE 8 has no splash screen and warns about the flag.
        $<$<VERSION_LESS:${RORORA_JUCE_VERSION},8>:JUCE_DISPLAY_SPLASH_SCREEN=0>
        # Debian's JUCE 7 defines the URI as the product name unless the code
        # already sees it; both versions take it from here.
        JucePlugin_LV2URI="${RORORA_LV2_URI}"
        JUCE_REPORT_APP_USAGE=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        # The Standalone app's audio on Linux: JACK beside ALSA (and PulseAudio
        # through ALSA's default device); JUCE loads libjack at run time when present.
        JUCE_JACK=$<BOOL:${RORORA_PLATFORM_JACK}>
        # No modal loops (JUCE's default, said here because the host side
        # shares these objects): the plug-in never runs one, and the tests'
        # hosts step JUCE's loop themselves (tests/MessageLoop.h).
        JUCE_MODAL_LOOPS_PERMITTED=0
        # Only WAV is ever read or written (by the render tool); Debian's JUCE
        # ships without the other codecs' sources.
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0)

target_link_libraries(QirRorora
    PRIVATE
        rorora_engine
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_audio_formats
    PUBLIC
        juce::juce_recommended_config_flags)

# The host side, for everything that links the plug-in's code (tests,
# benchmarks, tools): they load the built bundles through JUCE's VST3 and LV2
# hosting. Of JUCE's modules only juce_audio_processors reads the hosting
# switches, so it alone is compiled again, with them on; every other object,
# JUCE's and ours, is the plug-in's own, built once with the same settings.
get_target_property(RORORA_PROCESSORS_SOURCES juce_audio_processors INTERFACE_SOURCES)
add_library(rorora_host STATIC
    ${RORORA_PROCESSORS_SOURCES}
    "$<FILTER:$<TARGET_OBJECTS:QirRorora>,EXCLUDE,juce_audio_processors[^/\\]*$>")
set(RORORA_HOST_DEFINITIONS
    "$<TARGET_PROPERTY:QirRorora,COMPILE_DEFINITIONS>"
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1)
target_compile_definitions(rorora_host PUBLIC ${RORORA_HOST_DEFINITIONS})
target_include_directories(rorora_host PUBLIC "$<TARGET_PROPERTY:QirRorora,INCLUDE_DIRECTORIES>")
target_compile_options(rorora_host
    PRIVATE "$<TARGET_PROPERTY:QirRorora,COMPILE_OPTIONS>"
    INTERFACE ${RORORA_WARNINGS} ${RORORA_PLATFORM_EXACT_FP_FLAGS})
set_target_properties(rorora_host PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)
# What the plug-in's objects link against (the system libraries JUCE's modules
# and JUCE itself ask for), without the modules' sources: those would compile
# JUCE all over again.
get_target_property(RORORA_PLUGIN_LIBRARIES QirRorora LINK_LIBRARIES)
foreach(library IN LISTS RORORA_PLUGIN_LIBRARIES)
    target_link_libraries(rorora_host INTERFACE "$<LINK_ONLY:${library}>")
endforeach()
target_link_libraries(rorora_host INTERFACE juce::juce_recommended_config_flags)

# The bundle directory: the shared object lives in <bundle>/Contents/<arch>/.
get_target_property(RORORA_VST3_BINARY_DIR QirRorora_VST3 LIBRARY_OUTPUT_DIRECTORY)
get_filename_component(RORORA_VST3_BUNDLE "${RORORA_VST3_BINARY_DIR}" DIRECTORY)
get_filename_component(RORORA_VST3_BUNDLE "${RORORA_VST3_BUNDLE}" DIRECTORY)
# JUCE's name for the target's folder in the bundle (x86_64-linux, aarch64-linux, ...).
get_filename_component(RORORA_VST3_ARCH_DIR "${RORORA_VST3_BINARY_DIR}" NAME)

# A bundle answers to its format's entry points only (cmake/<format>Exports.map):
# nothing of ours, JUCE's or the C++ library's (a weak std::vector
# instantiation, say) can stand in for a host's own, nor a host's for ours.
function(rorora_limit_exports target map)
    if(RORORA_PLATFORM_EXPORT_MAP_OPTION)
        target_link_options(${target} PRIVATE "${RORORA_PLATFORM_EXPORT_MAP_OPTION}${map}")
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${map}")
    endif()
endfunction()
rorora_limit_exports(QirRorora_VST3 "${PROJECT_SOURCE_DIR}/cmake/Vst3Exports.map")
rorora_limit_exports(QirRorora_LV2 "${PROJECT_SOURCE_DIR}/cmake/Lv2Exports.map")

# The VST3 factory wraps JUCE's (plugin/vst3/Vst3Entry.cpp says why), so
# JUCE's is renamed where its VST3 client is compiled.
set_source_files_properties("${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp"
    PROPERTIES COMPILE_DEFINITIONS "GetPluginFactory=juceGetPluginFactory")
target_sources(QirRorora_VST3 PRIVATE "${PROJECT_SOURCE_DIR}/plugin/vst3/Vst3Entry.cpp")
set_source_files_properties("${PROJECT_SOURCE_DIR}/plugin/vst3/Vst3Entry.cpp" PROPERTIES COMPILE_OPTIONS "${RORORA_WARNINGS}")

# The LV2 entry points wrap JUCE's (plugin/lv2/Lv2Entry.cpp says why), so
# JUCE's are renamed where its LV2 client is compiled.
set_source_files_properties("${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp"
    PROPERTIES COMPILE_DEFINITIONS "lv2_descriptor=juceLv2Descriptor;lv2ui_descriptor=juceLv2UiDescriptor")
set(RORORA_LV2_SOURCES "${PROJECT_SOURCE_DIR}/plugin/lv2/Lv2Entry.cpp")
if(RORORA_PLATFORM_LINUX)
    # A host that gives its UI no scale gets the desktop's, read off the X server.
    find_package(X11 REQUIRED)
    list(APPEND RORORA_LV2_SOURCES "${PROJECT_SOURCE_DIR}/lib/ui/XDesktopSettings.cpp"
        "${PROJECT_SOURCE_DIR}/plugin/lv2/GtkScaledWindow.cpp")
    target_link_libraries(QirRorora_LV2 PRIVATE X11::X11)
    target_compile_definitions(QirRorora_LV2 PRIVATE RORORA_X11_DESKTOP=1)
endif()
target_sources(QirRorora_LV2 PRIVATE ${RORORA_LV2_SOURCES})
set_source_files_properties(${RORORA_LV2_SOURCES} PROPERTIES COMPILE_OPTIONS
    "${RORORA_WARNINGS};${RORORA_PLATFORM_SYSTEM_INCLUDE}${JUCE_MODULES_DIR}/juce_audio_processors/format_types/LV2_SDK/lv2")

# The LV2 bundle: the shared object and its Turtle side by side. JUCE's helper
# writes the Turtle after linking; this step then corrects it (see the script).
get_target_property(RORORA_LV2_BUNDLE QirRorora_LV2 LIBRARY_OUTPUT_DIRECTORY)
add_custom_command(TARGET QirRorora_LV2 POST_BUILD
    COMMAND "${CMAKE_COMMAND}" "-DBUNDLE=$<TARGET_FILE_DIR:QirRorora_LV2>" "-DURI=${RORORA_LV2_URI}"
            -P "${PROJECT_SOURCE_DIR}/cmake/Lv2Turtle.cmake"
    VERBATIM)

# The Standalone app brings its own application class (a notice when no audio
# device is open; the desktop's scale, fractional ones included) around JUCE's
# standalone window.
set(RORORA_STANDALONE_SOURCES "${PROJECT_SOURCE_DIR}/plugin/standalone/StandaloneApp.cpp")
if(RORORA_PLATFORM_LINUX)
    # The desktop's scale comes from the X server's XSETTINGS.
    find_package(X11 REQUIRED)
    list(APPEND RORORA_STANDALONE_SOURCES "${PROJECT_SOURCE_DIR}/lib/ui/XDesktopSettings.cpp")
    target_link_libraries(QirRorora_Standalone PRIVATE X11::X11)
endif()
target_sources(QirRorora_Standalone PRIVATE ${RORORA_STANDALONE_SOURCES})
set_source_files_properties(${RORORA_STANDALONE_SOURCES} PROPERTIES COMPILE_OPTIONS "${RORORA_WARNINGS}")
target_compile_definitions(QirRorora_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)

if(RORORA_SANITIZE)
    # JUCE links the bundles with --no-undefined; sanitized, the runtime lives
    # in the host executable and the bundle finds it when loaded.
    target_link_options(QirRorora_VST3 PRIVATE "-Wl,-z,undefs")
    # No sanitized test loads the LV2 bundle (its Turtle is written by a helper
    # that loads it) or starts the app.
    set_target_properties(QirRorora_LV2 QirRorora_Standalone PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
