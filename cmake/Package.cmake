# What `cmake --install` puts where Linux hosts and desktops look (VST3 in
# lib/vst3, LV2 in lib/lv2, the app and the renderer in bin), and the Debian
# package CPack makes of it (tools/package.sh).

set(RORORA_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")
# The package's one contact: its Maintainer field, the copyright file's
# Upstream-Contact and the changelog's signature. The .invalid domain says
# plainly that no mailbox answers yet; the vendor's real address replaces it
# here alone.
set(RORORA_PACKAGE_CONTACT "QIR Audio <packages@qir-audio.invalid>")
get_filename_component(RORORA_VST3_NAME "${RORORA_VST3_BUNDLE}" NAME)
get_filename_component(RORORA_LV2_NAME "${RORORA_LV2_BUNDLE}" NAME)

# The shared objects go in as targets so that CPack strips them; the rest of
# each bundle (the Turtle, and JUCE 8's moduleinfo.json) is copied as built.
install(DIRECTORY "${RORORA_VST3_BUNDLE}" DESTINATION lib/vst3
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        PATTERN "*.so" EXCLUDE)
install(TARGETS QirRorora_VST3
        LIBRARY DESTINATION "lib/vst3/${RORORA_VST3_NAME}/Contents/${RORORA_VST3_ARCH_DIR}"
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(DIRECTORY "${RORORA_LV2_BUNDLE}" DESTINATION lib/lv2
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        PATTERN "*.so" EXCLUDE)
install(TARGETS QirRorora_LV2
        LIBRARY DESTINATION "lib/lv2/${RORORA_LV2_NAME}"
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The app keeps its product name in the build tree; on the PATH it is a plain command.
install(TARGETS QirRorora_Standalone RUNTIME DESTINATION bin)
install(CODE [[
    file(RENAME "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/QIR RORORA" "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/qir-rorora")
]])

install(FILES "${RORORA_PACKAGING_DIR}/qir-rorora.desktop" DESTINATION share/applications)
install(FILES "${RORORA_PACKAGING_DIR}/qir-rorora.svg" DESTINATION share/icons/hicolor/scalable/apps)
configure_file("${RORORA_PACKAGING_DIR}/copyright" "${CMAKE_BINARY_DIR}/packaging/copyright" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/packaging/copyright" DESTINATION share/doc/qir-rorora)

# Debian wants man pages and changelogs compressed, reproducibly (no name or
# time stamp in the gzip header).
configure_file("${RORORA_PACKAGING_DIR}/changelog" "${CMAKE_BINARY_DIR}/packaging/changelog" @ONLY)
function(rorora_install_gzipped source destination)
    get_filename_component(name "${source}" NAME)
    install(CODE "
        file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}\")
        execute_process(COMMAND gzip -9nc \"${source}\"
                        OUTPUT_FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/${name}.gz\"
                        COMMAND_ERROR_IS_FATAL ANY)
    ")
endfunction()
rorora_install_gzipped("${RORORA_PACKAGING_DIR}/man/qir-rorora.1" share/man/man1)
rorora_install_gzipped("${RORORA_PACKAGING_DIR}/man/rorora-render.1" share/man/man1)
rorora_install_gzipped("${CMAKE_BINARY_DIR}/packaging/changelog" share/doc/qir-rorora)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qir-rorora)
set(CPACK_PACKAGE_VENDOR "QIR Audio")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${RORORA_PACKAGE_CONTACT}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# JUCE opens the X libraries at run time, so dpkg-shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1")
# The editor's text; JACK is opened at run time when present.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libjack-jackd2-0 | libjack-0.125")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "polyphonic vector-synthesis instrument (VST3, LV2, standalone)
QIR RORORA blends four oscillators (saw, pulse, triangle and a sine one
octave down) placed on the corners of a square, at a point that can orbit
around its set position, through a low-pass filter, an ADSR envelope and a
tanh drive, in eight voices.

This package holds the VST3 plug-in (/usr/lib/vst3), the LV2 plug-in
(/usr/lib/lv2), the standalone app qir-rorora, and rorora-render, which
renders MIDI files through the plug-in to WAV files and pictures, one at a
time or a whole corpus at once.")
include(CPack)
