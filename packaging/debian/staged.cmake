# SPDX-License-Identifier: MIT
# Run by cpack once every package's files are staged, doing what dh_installdocs, dh_strip and
# dh_shlibdeps would: the copyright file and the changelog in each package's documentation
# folder, the ELF files stripped as Debian ships them, and each package's Depends from what its programs
# and libraries link, through dpkg-shlibdeps, after what it needs without linking
# (CPACK_CB_<PACKAGE>_DEPENDS). Our own library is resolved through its shlibs entry, so programs
# depend on libpyxalink1 at the version that brought the exports they use. CPack's own SHLIBDEPS
# would add ldconfig maintainer scripts, and a package with a postrm stays in the config-files
# state after `apt-get remove`; the library's ldconfig trigger does that job without scripts.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps REQUIRED)
find_program(CB_STRIP strip REQUIRED)

# The ELF files of a staged tree; the folders of its shared libraries.
function(cb_elf_files root out_files out_lib_dirs)
    file(GLOB_RECURSE staged LIST_DIRECTORIES false "${root}/*")
    set(files)
    set(dirs)
    foreach(f IN LISTS staged)
        if(IS_SYMLINK ${f})
            continue()
        endif()
        file(READ ${f} magic LIMIT 4 HEX)
        if(magic STREQUAL "7f454c46")
            list(APPEND files ${f})
            if(f MATCHES "\\.so(\\.|$)")
                get_filename_component(dir ${f} DIRECTORY)
                list(APPEND dirs ${dir})
            endif()
        endif()
    endforeach()
    list(REMOVE_DUPLICATES dirs)
    set(${out_files} ${files} PARENT_SCOPE)
    set(${out_lib_dirs} ${dirs} PARENT_SCOPE)
endfunction()

# dpkg-shlibdeps wants a debian/control beside it; kept out of the staged trees, which are packed.
set(work "${CPACK_TEMPORARY_DIRECTORY}-shlibdeps")
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/debian)
file(WRITE ${work}/debian/control "")
# Our library's entry, as its package ships it.
foreach(f IN LISTS CPACK_DEBIAN_LIBPYXALINK1_PACKAGE_CONTROL_EXTRA)
    if(f MATCHES "/shlibs$")
        file(COPY_FILE ${f} ${work}/debian/shlibs.local)
    endif()
endforeach()
cb_elf_files("${CPACK_TEMPORARY_DIRECTORY}/libpyxalink1" ignored our_lib_dirs)
list(TRANSFORM our_lib_dirs PREPEND -l)

foreach(package IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER ${package} name)
    set(depends ${CPACK_CB_${name}_DEPENDS})
    # file(COPY), not file(INSTALL): cpack stages with DESTDIR set, which INSTALL would prepend.
    file(COPY ${CPACK_CB_DOC_FILES}
        DESTINATION "${CPACK_TEMPORARY_DIRECTORY}/${package}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/${package}"
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                              WORLD_READ WORLD_EXECUTE)
    cb_elf_files("${CPACK_TEMPORARY_DIRECTORY}/${package}" elf_files lib_dirs)
    foreach(f IN LISTS elf_files)
        # Also the compiler's .comment, as dh_strip; libraries keep only their dynamic symbols.
        set(how --remove-section=.comment --remove-section=.note)
        if(f MATCHES "\\.so(\\.|$)")
            list(APPEND how --strip-unneeded)
        endif()
        execute_process(COMMAND ${CB_STRIP} ${how} ${f} COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    if(elf_files)
        list(TRANSFORM lib_dirs PREPEND -l)
        execute_process(COMMAND ${DPKG_SHLIBDEPS} ${lib_dirs} ${our_lib_dirs} -O ${elf_files}
            WORKING_DIRECTORY ${work}
            OUTPUT_VARIABLE found ERROR_VARIABLE warnings RESULT_VARIABLE rc
            OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT rc EQUAL 0 OR NOT found MATCHES "^shlibs:Depends=(.+)$")
            message(FATAL_ERROR "dpkg-shlibdeps failed for ${package} (${rc}): ${warnings}")
        endif()
        list(APPEND depends "${CMAKE_MATCH_1}")
    endif()
    list(JOIN depends ", " depends)
    set(CPACK_DEBIAN_${name}_PACKAGE_DEPENDS "${depends}")
    message(STATUS "${package} Depends: ${depends}")
endforeach()
file(REMOVE_RECURSE ${work})
