# SPDX-License-Identifier: MIT
# The hardening flags a Debian package is built with (stack protector, _FORTIFY_SOURCE, format
# checks, RELRO and BIND_NOW), for builds outside a package, in every build type but Debug:
# _FORTIFY_SOURCE needs optimisation. dpkg-buildflags is asked, so the build follows the
# distribution's choice; its optimisation and debug flags are left to the build type, and its path
# remapping (reproducible builds, not hardening) would change what __FILE__ says in a developer's
# build. The package build (debian/rules) turns this off and takes dpkg-buildflags' flags whole,
# the remapping included, from debhelper.
set(cb_flag_names CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS)
    foreach(name IN LISTS cb_flag_names)
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                    ${DPKG_BUILDFLAGS} --get ${name}
            OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        separate_arguments(flags UNIX_COMMAND "${flags}")
        list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*|f(file|debug|macro)-prefix-map=.*)$")
        set(cb_${name} ${flags})
    endforeach()
else()
    # The same set by hand where dpkg is not at hand.
    set(cb_CPPFLAGS -Wdate-time -D_FORTIFY_SOURCE=2)
    set(cb_CFLAGS -fstack-protector-strong -Wformat -Werror=format-security)
    set(cb_CXXFLAGS ${cb_CFLAGS})
    set(cb_LDFLAGS -Wl,-z,relro -Wl,-z,now)
endif()

set(cb_release $<NOT:$<CONFIG:Debug>>)
foreach(lang C CXX)
    foreach(flag IN LISTS cb_CPPFLAGS cb_${lang}FLAGS)
        add_compile_options($<${cb_release}:$<$<COMPILE_LANGUAGE:${lang}>:${flag}>>)
    endforeach()
endforeach()
foreach(flag IN LISTS cb_LDFLAGS)
    add_link_options($<${cb_release}:${flag}>)
endforeach()
message(STATUS "Hardening (all but Debug builds): ${cb_CPPFLAGS} ${cb_CXXFLAGS} ${cb_LDFLAGS}")
