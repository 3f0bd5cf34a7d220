# SPDX-License-Identifier: MIT
# Run by cpack once the files are staged: the package's Depends from what the staged programs and
# library link, through dpkg-shlibdeps, followed by what they use without linking. CPack's own
# SHLIBDEPS would find the same, but it also adds ldconfig maintainer scripts, and a package with
# a postrm stays in the config-files state after `apt-get remove`; the ldconfig trigger in the
# control files does that job without scripts.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT DPKG_SHLIBDEPS)
    message(STATUS "dpkg-shlibdeps not found: the package keeps its fixed Depends")
    return()
endif()

file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
set(elf_files)
set(lib_dirs)
foreach(f IN LISTS staged)
    if(IS_SYMLINK ${f})
        continue()
    endif()
    file(READ ${f} magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
        list(APPEND elf_files ${f})
        if(f MATCHES "\\.so(\\.|$)")
            get_filename_component(dir ${f} DIRECTORY)
            list(APPEND lib_dirs -l${dir})
        endif()
    endif()
endforeach()
list(REMOVE_DUPLICATES lib_dirs)

# dpkg-shlibdeps wants a debian/control beside it; kept out of the staged tree, which is packed.
set(work "${CPACK_TEMPORARY_DIRECTORY}-shlibdeps")
file(MAKE_DIRECTORY ${work}/debian)
file(WRITE ${work}/debian/control "")
# Our own library has no package information yet: it is in this package.
execute_process(COMMAND ${DPKG_SHLIBDEPS} --ignore-missing-info ${lib_dirs} -O ${elf_files}
    WORKING_DIRECTORY ${work}
    OUTPUT_VARIABLE found ERROR_VARIABLE warnings RESULT_VARIABLE rc
    OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE_RECURSE ${work})
if(NOT rc EQUAL 0 OR NOT found MATCHES "^shlibs:Depends=(.+)$")
    message(FATAL_ERROR "dpkg-shlibdeps failed (${rc}): ${warnings}")
endif()
list(JOIN CPACK_CB_UNLINKED_DEPENDS ", " unlinked)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${unlinked}, ${CMAKE_MATCH_1}")
message(STATUS "Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
