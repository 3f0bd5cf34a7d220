# SPDX-License-Identifier: MIT
# The Debian packages, one per install component: every install() rule names the package its
# files belong to. `cpack` in the build folder makes <package>_<version>_<arch>.deb for each
# package whose component has files (python3-clockbench only once the Python module is built).
# Included last, when every folder has added its install rules.
set(cb_packages libpyxalink1 libpyxalink-dev clockbench clockbench-sim python3-clockbench)
get_cmake_property(cb_components COMPONENTS)
foreach(component IN LISTS cb_components)
    if(NOT component IN_LIST cb_packages)
        message(FATAL_ERROR "An install() rule puts files into the component '${component}', "
            "which is no package: name one of ${cb_packages} (COMPONENT ...).")
    endif()
endforeach()

set(CPACK_COMPONENTS_ALL)
foreach(package IN LISTS cb_packages)
    if(package IN_LIST cb_components)
        list(APPEND CPACK_COMPONENTS_ALL ${package})
    endif()
endforeach()
# Every package carries the copyright file and the changelog, as policy wants; they are added to
# the staged packages (debian/staged.cmake), as dh_installdocs would, not installed by
# `cmake --install`.
set(CPACK_CB_DOC_FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${CLOCKBENCH_CHANGELOG})

# For the packaging tests: the packages this build makes.
list(JOIN CPACK_COMPONENTS_ALL "\n" cb_list)
file(WRITE ${PROJECT_BINARY_DIR}/packaging/packages.txt "${cb_list}\n")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME clockbench)
set(CPACK_PACKAGE_VENDOR "Clockbench developers")
set(CPACK_PACKAGE_CONTACT "Clockbench Developers <developers@clockbench.org>")
set(CPACK_DEB_COMPONENT_INSTALL ON)
# Each package's description starts with its own summary; CPack prepends a common one unless it
# is left at CPack's default.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Staged with DESTDIR so that the install step sees the package's own prefix: the files that
# name the prefix (pkg-config, the user service) then say /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Stripped as dh_strip does it (debian/staged.cmake), .comment included.
set(CPACK_STRIP_FILES OFF)

# Description lines stay within 79 columns (Debian's limit with the leading space).
set(cb_board_text
    "The Orvane evaluation board carries a clock-synthesizer chip (QLK4402,\n"
    "QLK2280), an EEPROM with two register sets, four ports, and the Pyxa\n"
    "USB-to-I2C bridge through which a computer reaches them.")
set(cb_library_text
    "Pyxalink is the host library of the bridge: I2C transfers to the chip and\n"
    "the EEPROM, the board's ports and firmware download, over USB to a real\n"
    "bridge or over a local socket to clockbench-sim, the simulated board.")
set(cb_version ${PROJECT_VERSION})

# Per package: section, description (first line the summary), relations. The Depends found by
# dpkg-shlibdeps are added when cpack runs (debian/staged.cmake); CPACK_CB_<PACKAGE>_DEPENDS is
# what a package needs without linking it.
string(JOIN "" CPACK_DEBIAN_LIBPYXALINK1_DESCRIPTION
    "host library of the Pyxa USB-to-I2C bridge\n" ${cb_board_text} "\n\n" ${cb_library_text}
    "\n\nThis package holds the shared library.")
set(CPACK_DEBIAN_LIBPYXALINK1_PACKAGE_SECTION libs)
# Up to 0.3.0 one package named clockbench held the library, its development files and the
# simulated board: the packages that took those files over replace it on upgrade.
set(cb_all_in_one "clockbench (<< 0.4.0)")
foreach(name LIBPYXALINK1 LIBPYXALINK-DEV CLOCKBENCH-SIM)
    set(CPACK_DEBIAN_${name}_PACKAGE_BREAKS ${cb_all_in_one})
    set(CPACK_DEBIAN_${name}_PACKAGE_REPLACES ${cb_all_in_one})
endforeach()
# The ldconfig trigger keeps the loader cache up to date without maintainer scripts; the shlibs
# file tells dpkg-shlibdeps of programs built against the library which package brings it.
get_target_property(PYXALINK_SOVERSION pyxalink SOVERSION)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/shlibs.in ${PROJECT_BINARY_DIR}/packaging/debian/shlibs @ONLY)
set(CPACK_DEBIAN_LIBPYXALINK1_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/triggers ${PROJECT_BINARY_DIR}/packaging/debian/shlibs)

string(JOIN "" CPACK_DEBIAN_LIBPYXALINK-DEV_DESCRIPTION
    "host library of the Pyxa USB-to-I2C bridge - development files\n" ${cb_board_text} "\n\n"
    ${cb_library_text} "\n\n"
    "This package holds what building a program against the library needs:\n"
    "the C header, the pkg-config file (pyxalink) and the CMake package\n"
    "(find_package(Pyxalink)).")
set(CPACK_DEBIAN_LIBPYXALINK-DEV_PACKAGE_SECTION libdevel)
set(CPACK_CB_LIBPYXALINK-DEV_DEPENDS "libpyxalink1 (= ${cb_version})")

set(cb_program_parts "the program")
if(TARGET clockbench-cli)
    set(cb_program_parts "the program, the command-line tool\nclockbench-cli")
endif()
string(JOIN "" CPACK_DEBIAN_CLOCKBENCH_DESCRIPTION
    "desktop companion of the Orvane clock-synthesizer evaluation board\n" ${cb_board_text} "\n\n"
    "Clockbench shows the chip as a live block diagram, changes its registers,\n"
    "keeps register sets in the board's EEPROM and gives direct access to the\n"
    "I2C bus, the ports and the EEPROM.\n\n"
    "This package holds ${cb_program_parts} and the udev rule that gives the user at\n"
    "the seat access to the bridge. Without hardware, install clockbench-sim.")
set(CPACK_DEBIAN_CLOCKBENCH_PACKAGE_SECTION electronics)
# Loaded or used without being linked: Qt's platform plugins (libqt6gui6 only recommends them,
# and without them no window opens), the fonts the dialogs are laid out with (Liberation Sans,
# DejaVu Sans where it is missing), and the SVG image plugin of libqt6svg6 that draws a picture
# at a size the build did not render it at.
set(CPACK_CB_CLOCKBENCH_DEPENDS "qt6-qpa-plugins, fonts-liberation, fonts-dejavu-core, libqt6svg6")
set(CPACK_DEBIAN_CLOCKBENCH_PACKAGE_SUGGESTS clockbench-sim)

string(JOIN "" CPACK_DEBIAN_CLOCKBENCH-SIM_DESCRIPTION
    "simulated Orvane evaluation board for Clockbench and Pyxalink\n" ${cb_board_text} "\n\n"
    "clockbench-sim serves a simulated board - bridge firmware, chip, EEPROM and\n"
    "ports - on a local socket, where Clockbench and the Pyxalink library find it\n"
    "as they find a real board: for work without hardware, demonstrations and\n"
    "tests. A systemd user unit keeps one running while you are logged in.")
set(CPACK_DEBIAN_CLOCKBENCH-SIM_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_CLOCKBENCH-SIM_PACKAGE_SUGGESTS clockbench)

string(JOIN "" CPACK_DEBIAN_PYTHON3-CLOCKBENCH_DESCRIPTION
    "Python 3 module for the Orvane evaluation board\n" ${cb_board_text} "\n\n"
    "The clockbench module gives Python scripts the board operations of\n"
    "Clockbench, on a real board or on clockbench-sim.")
set(CPACK_DEBIAN_PYTHON3-CLOCKBENCH_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON3-CLOCKBENCH_PACKAGE_SUGGESTS clockbench-sim)
# Byte-compiled at install and cleaned at removal (py3compile, py3clean), as dh_python3 arranges;
# otherwise the first import as root leaves __pycache__ behind after a purge.
set(CPACK_DEBIAN_PYTHON3-CLOCKBENCH_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/python3-clockbench/postinst
    ${CMAKE_CURRENT_LIST_DIR}/debian/python3-clockbench/prerm)
if("python3-clockbench" IN_LIST CPACK_COMPONENTS_ALL)
    # The interpreter the module is built for (Debian's), as dh_python3 would name it.
    set(cb_python ${CLOCKBENCH_PYTHON_EXECUTABLE})
    if(NOT cb_python)
        set(cb_python /usr/bin/python3)
    endif()
    execute_process(COMMAND ${cb_python} -c "import sys; print('%d;%d' % sys.version_info[:2])"
        OUTPUT_VARIABLE cb_python_version OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    list(GET cb_python_version 0 cb_major)
    list(GET cb_python_version 1 cb_minor)
    math(EXPR cb_next_minor "${cb_minor} + 1")
    set(CPACK_CB_PYTHON3-CLOCKBENCH_DEPENDS
        "python3 (>= ${cb_major}.${cb_minor}~), python3 (<< ${cb_major}.${cb_next_minor})")
endif()

foreach(package IN LISTS cb_packages)
    string(TOUPPER ${package} name)
    set(CPACK_DEBIAN_${name}_PACKAGE_NAME ${package})
    if(NOT package STREQUAL clockbench)
        set(CPACK_DEBIAN_${name}_PACKAGE_SOURCE clockbench)
    endif()
endforeach()

# Depends through dpkg-shlibdeps once the files are staged.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/staged.cmake)

# `package_source`: the source tree without git's data and the build folders.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "^${PROJECT_SOURCE_DIR}/([.]git|build|out|[.]cache)/")

include(CPack)
