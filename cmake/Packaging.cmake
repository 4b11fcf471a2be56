# The desktop files (packaging/) and the Debian package around the whole install tree:
#   cmake --build BUILD --target package   ->   BUILD/lanchat_<version>_<arch>.deb
# The package wants the Qt program, so it is only set up with LANCHAT_GUI.

# A placeholder address that lintian accepts; it names no person.
set(LANCHAT_MAINTAINER "lanchat developers <lanchat@example.org>")
add_subdirectory(packaging)

if(NOT LANCHAT_GUI)
    return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lanchat)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "lanchat developers")
set(CPACK_PACKAGE_CONTACT "${LANCHAT_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "short text messages between computers on a local network")
# The long description as dpkg shows it: lines of at most 79 characters, a blank line
# between paragraphs.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "\"Общение по сети\" keeps a book of contacts (a nickname and the computer it"
    "sits at) and sends short text messages to them over TCP port 560. Every"
    "running copy sends and receives: an incoming message is appended to the"
    "window's log and brings the window back from the system tray. The interface"
    "is Russian; on the wire and in the contact book all text is Windows-1251, so"
    "the program talks to existing copies on other computers."
    ""
    "The package also holds lanchat-send and lanchat-listen, command-line tools"
    "that send and receive the same messages from scripts.")
# Quotes and semicolons reach the package as written.
set(CPACK_VERBATIM_VARIABLES ON)

set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LANCHAT_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Qt, the C++ runtime and the C library, as dpkg-shlibdeps finds them in the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What no binary links but the program needs all the same: Qt's SVG plugins draw its icons
# (Qt loads plugins at run time, where dpkg-shlibdeps cannot see them), its font, and setcap
# for the maintainer script. qt6-qpa-plugins holds the platform plugins Debian ships apart from
# libqt6gui6; in Debian 12 the xcb one itself comes with libqt6gui6, already a dependency.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, qt6-qpa-plugins, fonts-liberation2, libcap2-bin")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
