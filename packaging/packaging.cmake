# Installation rules and packages: included at the end of the top-level CMakeLists.txt, after every target.
#   Linux:   cpack -G DEB  ->  tarvik_<version>-1_<arch>.deb (the program, tarvik-cli, the access service
#            tarvik-access with its unit and group, desktop entry, icons, AppStream metadata, man pages) and tarvik-emulator_<version>-1_<arch>.deb (the dongle emulator,
#            its netsh stand-in and the tarvik-emulated wrapper). scripts/package.sh builds both.
#   Windows: cpack -G NSIS  ->  an installer with the Qt runtime deployed by windeployqt (windows.cmake).
include(GNUInstallDirs)

# The desktop and AppStream identifier; the desktop entry, the metadata and the icons carry it as their name.
set(TARVIK_APP_ID com.corvane.Tarvik)
# The release date of this version (metadata and man pages); set it together with the version in project().
set(TARVIK_RELEASE_DATE 2026-12-17)
set(TARVIK_PACKAGE_CONTACT "Tarvik developers <tarvik@corvane.invalid>"
    CACHE STRING "Maintainer of the packages (name and e-mail address)")

# Components: "tarvik" is what every user installs; "emulator" only stands in for the Windows driver.
if(WIN32)
    install(TARGETS tarvik tarvik-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tarvik)
else()
    # On Linux the programs of the linux flavour (emulated dongles and those the kernel has bound, through the
    # access service), whichever flavour the build folder has; tarvik_package_programs builds what is installed.
    install(TARGETS ${TARVIK_LINUX_GUI} ${TARVIK_LINUX_CLI} tarvik-access RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
            COMPONENT tarvik)
    add_custom_target(tarvik_package_programs DEPENDS ${TARVIK_LINUX_GUI} ${TARVIK_LINUX_CLI} tarvik-access)
endif()

if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/windows.cmake)
else()
    set(packaging_dir ${CMAKE_CURRENT_LIST_DIR})
    set(packaging_out ${PROJECT_BINARY_DIR}/packaging)
    find_program(TARVIK_GZIP gzip REQUIRED)
    find_program(TARVIK_AWK awk REQUIRED)
    # Files made at build time (compressed man pages and changelogs), built by the target tarvik_man_pages.
    set(packaging_generated)

    # Desktop entry, AppStream metadata and icons in the hicolor theme.
    install(FILES ${packaging_dir}/${TARVIK_APP_ID}.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT tarvik)
    configure_file(${packaging_dir}/${TARVIK_APP_ID}.metainfo.xml.in ${packaging_out}/${TARVIK_APP_ID}.metainfo.xml
                   @ONLY)
    install(FILES ${packaging_out}/${TARVIK_APP_ID}.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT tarvik)
    foreach(size IN ITEMS 16 22 24 32 48 64 128 256)
        install(FILES ${packaging_dir}/icons/${TARVIK_APP_ID}-${size}.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
                RENAME ${TARVIK_APP_ID}.png COMPONENT tarvik)
    endforeach()
    install(FILES ${packaging_dir}/icons/${TARVIK_APP_ID}.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT tarvik)

    # The Debian changelog of each package: one entry for this version, dated in RFC 2822 form.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C date -u -R -d "${TARVIK_RELEASE_DATE}"
                    OUTPUT_VARIABLE TARVIK_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE date_result)
    if(NOT date_result EQUAL 0)
        message(FATAL_ERROR "TARVIK_RELEASE_DATE is not a date: ${TARVIK_RELEASE_DATE}")
    endif()
    foreach(component IN ITEMS tarvik emulator)
        if(component STREQUAL "tarvik")
            set(TARVIK_DEB_PACKAGE tarvik)
        else()
            set(TARVIK_DEB_PACKAGE tarvik-emulator)
        endif()
        configure_file(${packaging_dir}/changelog.Debian.in ${packaging_out}/${TARVIK_DEB_PACKAGE}/changelog.Debian @ONLY)
        add_custom_command(OUTPUT ${packaging_out}/${TARVIK_DEB_PACKAGE}/changelog.Debian.gz
                           COMMAND ${TARVIK_GZIP} -9nf -k ${packaging_out}/${TARVIK_DEB_PACKAGE}/changelog.Debian
                           DEPENDS ${packaging_out}/${TARVIK_DEB_PACKAGE}/changelog.Debian VERBATIM)
        list(APPEND packaging_generated ${packaging_out}/${TARVIK_DEB_PACKAGE}/changelog.Debian.gz)
        install(FILES ${packaging_out}/${TARVIK_DEB_PACKAGE}/changelog.Debian.gz
                DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${TARVIK_DEB_PACKAGE} COMPONENT ${component})
        # The licence (GPL-3.0-or-later) in Debian's machine-readable form; the full text is in LICENSE.
        install(FILES ${packaging_dir}/copyright
                DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${TARVIK_DEB_PACKAGE} COMPONENT ${component})
        configure_file(${packaging_dir}/lintian-overrides.in ${packaging_out}/${TARVIK_DEB_PACKAGE}/lintian-overrides
                       @ONLY)
        install(FILES ${packaging_out}/${TARVIK_DEB_PACKAGE}/lintian-overrides
                DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${TARVIK_DEB_PACKAGE}
                COMPONENT ${component})
    endforeach()

    # The access service's unit; the maintainer scripts (deb/tarvik) create its group and enable it.
    install(FILES ${PROJECT_SOURCE_DIR}/access/tarvik-access.service DESTINATION lib/systemd/system COMPONENT tarvik)

    # The user guide with its pictures, which it links as guide/*.png, and the set-up for real dongles.
    install(FILES ${PROJECT_SOURCE_DIR}/docs/guide.md ${PROJECT_SOURCE_DIR}/docs/linux-dongle.md
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tarvik COMPONENT tarvik)
    file(GLOB guide_pictures CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/guide/*.png)
    install(FILES ${guide_pictures} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tarvik/guide COMPONENT tarvik)

    # Man pages, compressed as Debian wants them (-n: no name or time stamp, so the result is reproducible).
    # Parts of the READMEs go in as they are there (md2man.awk): the CLI's JSON output, the emulator's options
    # and control commands.
    set(man_markdown ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/emulator/README.md
                     ${packaging_dir}/man/md2man.awk)
    foreach(page IN ITEMS tarvik.1:tarvik tarvik-cli.1:tarvik tarvik-access.1:tarvik tarvik-emulated.1:emulator
                          tarvik-emulator.1:emulator)
        string(REPLACE ":" ";" page "${page}")
        list(GET page 0 name)
        list(GET page 1 component)
        configure_file(${packaging_dir}/man/${name}.in ${packaging_out}/man/${name}.in @ONLY)
        # The READMEs name the programs as built here (build/emulator/tarvik-emulator); the page as installed.
        add_custom_command(OUTPUT ${packaging_out}/man/${name}
                           COMMAND ${TARVIK_AWK} -v root=${PROJECT_SOURCE_DIR} -v out=${packaging_out}/man/${name}
                                   -v strip=build/emulator/ -f ${packaging_dir}/man/md2man.awk
                                   ${packaging_out}/man/${name}.in
                           DEPENDS ${packaging_out}/man/${name}.in ${man_markdown}
                           COMMENT "Writing the man page ${name}" VERBATIM)
        add_custom_command(OUTPUT ${packaging_out}/man/${name}.gz
                           COMMAND ${TARVIK_GZIP} -9nf -k ${packaging_out}/man/${name}
                           DEPENDS ${packaging_out}/man/${name}
                           COMMENT "Compressing the man page ${name}" VERBATIM)
        list(APPEND packaging_generated ${packaging_out}/man/${name}.gz)
        install(FILES ${packaging_out}/man/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
    endforeach()
    add_custom_target(tarvik_man_pages ALL DEPENDS ${packaging_generated})

    # The emulator package. The netsh stand-in gets a folder of its own below lib/, never bin/: only programs
    # started through tarvik-emulated (or with that folder put on PATH by hand) see it.
    install(TARGETS tarvik-emulator RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT emulator)
    install(TARGETS tarvik-netsh RUNTIME DESTINATION lib/tarvik-emulator/bin COMPONENT emulator)

    # A stripped installation (the packages: CPACK_STRIP_FILES) also drops the compiler's .comment and .note
    # sections, as Debian's own tools do; a plain strip keeps them.
    foreach(program IN ITEMS tarvik:${CMAKE_INSTALL_BINDIR}/tarvik tarvik:${CMAKE_INSTALL_BINDIR}/tarvik-cli
                             tarvik:${CMAKE_INSTALL_BINDIR}/tarvik-access emulator:${CMAKE_INSTALL_BINDIR}/tarvik-emulator emulator:lib/tarvik-emulator/bin/netsh)
        string(REPLACE ":" ";" program "${program}")
        list(GET program 0 component)
        list(GET program 1 file)
        install(CODE "if(CMAKE_INSTALL_DO_STRIP)
            execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\" COMMAND_ERROR_IS_FATAL ANY)
        endif()" COMPONENT ${component})
    endforeach()
    install(PROGRAMS ${packaging_dir}/tarvik-emulated DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT emulator)
    install(FILES ${packaging_dir}/${TARVIK_APP_ID}.Emulated.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT emulator)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/cpack.cmake)
