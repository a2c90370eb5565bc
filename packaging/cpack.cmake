# CPack settings for both platforms; included by packaging.cmake after the install rules.
# Values reach CPackConfig.cmake as they are written here (quotes, backslashes and NSIS $ variables).
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME tarvik)
set(CPACK_PACKAGE_VENDOR Corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TARVIK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Tarvik)
set(CPACK_PACKAGE_CHECKSUM SHA256)
# The build type's debug information stays in the build folder.
set(CPACK_STRIP_FILES ON)

set(CPACK_COMPONENT_TARVIK_DISPLAY_NAME "Tarvik")
set(CPACK_COMPONENT_TARVIK_REQUIRED ON)
set(CPACK_COMPONENT_TARVIK_DESCRIPTION
    "Register tool for a 10BASE-T1S PHY behind a LAN9500 USB dongle
Tarvik reads and writes the registers of a 10BASE-T1S Ethernet PHY behind a USB
dongle built on the LAN9500 USB Ethernet controller, bit by bit and field by
field, edits register maps, runs macros, reads the dongle's statistics and sets
its IPv4 configuration. tarvik-cli does the register work from scripts.
On Linux it reaches real dongles through the kernel's driver and the access
service tarvik-access (installed here as a systemd service), which answers
the members of the group tarvik only: join it with
\"sudo adduser USER tarvik\" and log in again. Without a dongle the program
works with the dongle emulator of the package tarvik-emulator.")
set(CPACK_COMPONENT_EMULATOR_DISPLAY_NAME "Dongle emulator")
set(CPACK_COMPONENT_EMULATOR_DESCRIPTION
    "Dongle emulator for Tarvik
tarvik-emulator stands in for the Windows driver of the LAN9500 dongle: it
serves the driver's device-control protocol, emulates its registry values and
the PHY, and comes with a netsh stand-in. tarvik-emulated runs Tarvik or
tarvik-cli against a private emulator with two dongles.")

if(WIN32)
    # One component: the emulator is not built on Windows, where the real driver is.
    set(CPACK_GENERATOR NSIS)
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Register tool for a 10BASE-T1S PHY behind a LAN9500 USB dongle")
    set(CPACK_COMPONENTS_ALL tarvik)
    set(CPACK_MONOLITHIC_INSTALL ON)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_COMPONENTS_ALL tarvik emulator)
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
    set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
    # The shared libraries the programs link (Qt, the C++ runtime) become the dependencies, with the
    # versions Debian's symbol files give (dpkg-shlibdeps from dpkg-dev).
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # The first line of each component's description is its package's summary (CPack would put
    # CPACK_PACKAGE_DESCRIPTION_SUMMARY before it, which therefore stays unset here).

    set(CPACK_DEBIAN_TARVIK_PACKAGE_NAME tarvik)
    # Plug-ins are loaded, not linked: the SVG image format draws the icons (without it they stay empty).
    # adduser: the maintainer scripts create and remove the access service's group.
    set(CPACK_DEBIAN_TARVIK_PACKAGE_DEPENDS "libqt6svg6, adduser")
    set(CPACK_DEBIAN_TARVIK_PACKAGE_CONTROL_EXTRA
        "${CMAKE_CURRENT_LIST_DIR}/deb/tarvik/postinst;${CMAKE_CURRENT_LIST_DIR}/deb/tarvik/prerm;${CMAKE_CURRENT_LIST_DIR}/deb/tarvik/postrm")
    set(CPACK_DEBIAN_TARVIK_PACKAGE_RECOMMENDS "fonts-dejavu-core | fonts-freefont-ttf")
    set(CPACK_DEBIAN_TARVIK_PACKAGE_SUGGESTS "tarvik-emulator")

    set(CPACK_DEBIAN_EMULATOR_PACKAGE_NAME tarvik-emulator)
    set(CPACK_DEBIAN_EMULATOR_PACKAGE_RECOMMENDS "tarvik (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")
endif()

include(CPack)
