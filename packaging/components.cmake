# SPDX-License-Identifier: MIT
# Every install() rule names the Debian package its files belong to (COMPONENT); debian/*.install
# take each package's files from `cmake --install --component`. Included last, when every folder
# has added its install rules.
set(cb_packages libpyxalink1 libpyxalink-udev libpyxalink-dev clockbench clockbench-cli clockbench-sim python3-clockbench)
get_cmake_property(cb_components COMPONENTS)
set(cb_built)
foreach(component IN LISTS cb_components)
    if(NOT component IN_LIST cb_packages)
        message(FATAL_ERROR "An install() rule puts files into the component '${component}', "
            "which is no package: name one of ${cb_packages} (COMPONENT ...).")
    endif()
endforeach()
foreach(package IN LISTS cb_packages)
    if(package IN_LIST cb_components)
        list(APPEND cb_built ${package})
    endif()
endforeach()
# For the packaging tests: the packages this build has files for.
list(JOIN cb_built "\n" cb_list)
file(WRITE ${PROJECT_BINARY_DIR}/packaging/packages.txt "${cb_list}\n")
