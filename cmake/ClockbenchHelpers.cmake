# SPDX-License-Identifier: MIT
# A program library from every .cpp of a folder. The target is made only once the folder has
# sources, so layers can land one at a time; users link it with $<TARGET_NAME_IF_EXISTS:...>.
function(cb_folder_library name)
    cmake_parse_arguments(ARG "" "" "LIBS;EXCLUDE" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    foreach(x IN LISTS ARG_EXCLUDE)
        list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${x})
    endforeach()
    if(NOT sources)
        return()
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    set(libs)
    foreach(l IN LISTS ARG_LIBS)
        list(APPEND libs $<TARGET_NAME_IF_EXISTS:${l}>)
    endforeach()
    target_link_libraries(${name} PUBLIC ${libs})
endfunction()

# The build-tree run path of an installed target that links libpyxalink.so, without an empty
# entry. For a target it installs, CMake ends the run path with an empty entry (room kept for the
# change at install time), and the loader reads an empty entry as the working directory: every
# start then looks for each of the program's libraries there as well. The run path is given here
# instead and taken out of the installed copy, which keeps none, as before. DESTINATION and
# COMPONENT are those of the target's install().
function(cb_build_run_path target)
    cmake_parse_arguments(ARG "" "DESTINATION;COMPONENT" "" ${ARGN})
    set_target_properties(${target} PROPERTIES SKIP_BUILD_RPATH ON)
    if(CMAKE_BUILD_RPATH_USE_ORIGIN)
        # Relative to the file, as every build run path then is: the string stays in .dynstr
        # after the install took the run path out, and the build folder must not be in it.
        get_target_property(dir ${target} LIBRARY_OUTPUT_DIRECTORY)
        if(NOT dir)
            set(dir ${CMAKE_CURRENT_BINARY_DIR})
        endif()
        file(RELATIVE_PATH up ${dir} ${PROJECT_BINARY_DIR}/bridge)
        # A link flag, not a link option: only there does $ORIGIN reach the linker unexpanded.
        set_property(TARGET ${target} APPEND_STRING PROPERTY LINK_FLAGS " -Wl,-rpath,'\$ORIGIN/${up}'")
    else()
        target_link_options(${target} PRIVATE "LINKER:-rpath,$<TARGET_FILE_DIR:pyxalink>")
    endif()
    set(destination ${ARG_DESTINATION})
    string(CONFIGURE [[
        set(cb_file "@destination@/$<TARGET_FILE_NAME:@target@>")
        if(NOT IS_ABSOLUTE "${cb_file}")
            set(cb_file "${CMAKE_INSTALL_PREFIX}/${cb_file}")
        endif()
        file(RPATH_REMOVE FILE "$ENV{DESTDIR}${cb_file}")
    ]] code @ONLY)
    install(CODE "${code}" COMPONENT ${ARG_COMPONENT})
endfunction()
