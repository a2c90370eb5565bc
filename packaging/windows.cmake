# Windows installation: the two programs, the Qt runtime next to them (windeployqt) and the compiler's
# runtime; the NSIS installer settings. Included by packaging.cmake on Windows only.
#   cmake --build build --config Release && cpack --config build/CPackConfig.cmake -G NSIS -C Release
# Needs NSIS (makensis on PATH) and the windeployqt of the Qt the program was built with.
#
# Installed layout (below "C:\Program Files\Tarvik" by default):
#   bin\tarvik.exe, bin\tarvik-cli.exe, the Qt DLLs and the plug-in folders (platforms\, styles\,
#   imageformats\ with the SVG plug-in, ...) beside them.
# The program runs with administrator rights (its manifest), so it can write to its own folder and keeps
# log.txt and config\ in bin\ (started without them, in the per-user folder %APPDATA%\Tarvik).
# Uninstalling removes the log and keeps the user's configuration and macros.

# windeployqt of the Qt that was found: TARVIK_WINDEPLOYQT when given, else the Qt6::windeployqt tool target
# where Qt defines it, else the program in Qt's bin folder.
set(TARVIK_WINDEPLOYQT "" CACHE FILEPATH "windeployqt of the Qt the program is built with (empty: Qt's own)")
set(tarvik_windeployqt "${TARVIK_WINDEPLOYQT}")
if(NOT tarvik_windeployqt AND TARGET Qt6::windeployqt)
    # Evaluated by install(CODE) below, for the configuration being installed.
    set(tarvik_windeployqt "$<TARGET_FILE:Qt6::windeployqt>")
endif()
if(NOT tarvik_windeployqt)
    find_program(tarvik_windeployqt_found windeployqt HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}")
    set(tarvik_windeployqt "${tarvik_windeployqt_found}")
endif()
if(NOT tarvik_windeployqt)
    message(WARNING "windeployqt was not found: the installation gets no Qt runtime (set TARVIK_WINDEPLOYQT)")
endif()

# Compiler runtime: MSVC's from its redistributable folder; MinGW's (libgcc, libstdc++, winpthread) is
# copied by windeployqt.
if(MSVC)
    set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION ${CMAKE_INSTALL_BINDIR})
    set(CMAKE_INSTALL_SYSTEM_RUNTIME_COMPONENT tarvik)
    set(CMAKE_INSTALL_UCRT_LIBRARIES ON)
    include(InstallRequiredSystemLibraries)
    set(tarvik_runtime_option --no-compiler-runtime)
else()
    set(tarvik_runtime_option --compiler-runtime)
endif()

# Runs after the programs are installed (install rules run in the order they were written), in the folder
# they went to: CMAKE_INSTALL_PREFIX is the installation folder or, under CPack, its staging folder.
# --svg adds the SVG module, and with it the SVG image format plug-in, which the program loads rather than
# links. tarvik-cli needs only Qt Core and Network, which the first run deployed already.
if(tarvik_windeployqt)
    install(CODE "
        set(tarvik_bin \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
        foreach(tarvik_exe IN ITEMS tarvik.exe tarvik-cli.exe)
            message(STATUS \"Deploying the Qt runtime of \${tarvik_exe}\")
            execute_process(
                COMMAND \"${tarvik_windeployqt}\" --verbose 0 --no-translations --no-system-d3d-compiler
                        --no-opengl-sw ${tarvik_runtime_option} --svg --dir \"\${tarvik_bin}\"
                        \"\${tarvik_bin}/\${tarvik_exe}\"
                RESULT_VARIABLE tarvik_result)
            if(NOT tarvik_result EQUAL 0)
                message(FATAL_ERROR \"windeployqt failed for \${tarvik_exe} (\${tarvik_result})\")
            endif()
        endforeach()
        " COMPONENT tarvik)
endif()

# NSIS: Start menu entry and desktop link for the program, its icon for the installer, the uninstaller and
# "Apps & features". The program itself asks for administrator rights (its manifest); so does the
# installer, which writes below Program Files for all users.
set(CPACK_PACKAGE_EXECUTABLES tarvik Tarvik)
set(CPACK_CREATE_DESKTOP_LINKS tarvik)
set(CPACK_NSIS_PACKAGE_NAME Tarvik)
set(CPACK_NSIS_DISPLAY_NAME "Tarvik ${PROJECT_VERSION}")
set(CPACK_NSIS_MUI_ICON "${CMAKE_CURRENT_LIST_DIR}/../src/tarvik.ico")
set(CPACK_NSIS_MUI_UNIICON "${CMAKE_CURRENT_LIST_DIR}/../src/tarvik.ico")
set(CPACK_NSIS_INSTALLED_ICON_NAME "${CMAKE_INSTALL_BINDIR}\\tarvik.exe")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# The bin folder holds Qt's DLLs too; on PATH they could be picked up by other programs. tarvik-cli is
# started with its full path or from that folder.
set(CPACK_NSIS_MODIFY_PATH OFF)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "Delete \"$INSTDIR\\${CMAKE_INSTALL_BINDIR}\\log.txt\"")
