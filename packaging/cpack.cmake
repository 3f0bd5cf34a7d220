# SPDX-License-Identifier: MIT
# The Debian package clockbench_<version>_<arch>.deb: program, simulated board, library with its
# development files, udev rule, desktop entry. `cpack` in the build folder makes it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME clockbench)
set(CPACK_PACKAGE_VENDOR "Clockbench developers")
set(CPACK_PACKAGE_CONTACT "Clockbench developers <clockbench@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop companion of the Orvane clock-synthesizer evaluation board")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION
    "Clockbench shows the chip on the Orvane evaluation board (QLK4402, QLK2280) as a live block\n"
    "diagram, changes its registers, keeps two register sets in the board's EEPROM and gives direct\n"
    "access to the I2C bus, the board's ports and the EEPROM.\n"
    "\n"
    "The package also holds libpyxalink, the library of the board's USB-to-I2C bridge, with its\n"
    "header, pkg-config and CMake files, the udev rule that lets the user at the seat open the\n"
    "bridge, and clockbench-sim, a simulated board for use without hardware.")

# Staged with DESTDIR so that the install step sees the package's own prefix: the files that
# name the prefix (pkg-config, the user service) then say /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# No maintainer scripts: a trigger runs ldconfig. The shlibs entry tells dpkg-shlibdeps of other
# packages that build against libpyxalink which package brings it.
get_target_property(PYXALINK_SOVERSION pyxalink SOVERSION)
configure_file(${CMAKE_CURRENT_LIST_DIR}/deb/shlibs.in ${PROJECT_BINARY_DIR}/packaging/deb/shlibs @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/deb/triggers ${PROJECT_BINARY_DIR}/packaging/deb/shlibs)

# Depends: what the binaries link is found in the staged files (deb/depends.cmake). What they load
# or use without linking it is named here: Qt's platform plugins (libqt6gui6 only recommends
# them, and without them no window opens) and the fonts the dialogs are laid out with (Liberation
# Sans, DejaVu Sans where it is missing). Without dpkg-shlibdeps the linked libraries are named
# too, without versions.
set(CPACK_CB_UNLINKED_DEPENDS qt6-qpa-plugins fonts-liberation fonts-dejavu-core)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb/depends.cmake)
set(cb_depends ${CPACK_CB_UNLINKED_DEPENDS} libc6 libstdc++6 libgcc-s1 libusb-1.0-0 libqt6core6
    libqt6gui6 libqt6widgets6 libqt6svg6)
list(JOIN cb_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)

# `package_source`: the source tree without git's data and the build folders.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "^${PROJECT_SOURCE_DIR}/([.]git|build|out|[.]cache)/")

include(CPack)
