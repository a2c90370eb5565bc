# Fails when a source of the core library's folders includes a Qt GUI or Widgets header, also in the
# qualified form (<QtWidgets/QWidget>) that the include path alone would not stop.
#   cmake -DSOURCE_DIR=<repo>/src -P check_core_includes.cmake
set(core_folders lan9500 dongle registers network cli)
set(offending)
foreach(folder IN LISTS core_folders)
    file(GLOB_RECURSE files ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
    foreach(file IN LISTS files)
        file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](QtWidgets|QtGui|QtOpenGL|QApplication|QWidget|QDialog|QMessageBox|QGuiApplication|QFont|QColor|QPixmap|QIcon|QPalette)")
        if(lines)
            list(APPEND offending "${file}: ${lines}")
        endif()
    endforeach()
endforeach()
# Core files that live beside widgets in their folders.
foreach(file ${SOURCE_DIR}/app/config.h ${SOURCE_DIR}/app/config.cpp ${SOURCE_DIR}/app/appsettings.h
        ${SOURCE_DIR}/app/appsettings.cpp ${SOURCE_DIR}/macros/macro.h ${SOURCE_DIR}/macros/macro.cpp
        ${SOURCE_DIR}/macros/macroloader.h ${SOURCE_DIR}/macros/macroloader.cpp
        ${SOURCE_DIR}/macros/macroloaderconfig.cpp ${SOURCE_DIR}/macros/macrorunner.h
        ${SOURCE_DIR}/macros/macrorunner.cpp)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](QtWidgets|QtGui|QApplication|QWidget|QFont)")
    if(lines)
        list(APPEND offending "${file}: ${lines}")
    endif()
endforeach()
if(offending)
    list(JOIN offending "\n" text)
    message(FATAL_ERROR "GUI includes in core sources:\n${text}")
endif()
message(STATUS "core sources: no GUI includes")
