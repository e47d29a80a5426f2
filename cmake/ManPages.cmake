# Manual pages, built compressed into build/man/ and installed with their program's component.
find_program(HELP2MAN help2man REQUIRED)
find_program(GZIP gzip REQUIRED)

# A program's page made from its own --help by help2man at build time, so the page always lists
# the options the program really has. NAME: the one-line description; INCLUDE: a help2man include
# file with the sections --help does not carry, in which @VARIABLES@ are replaced (installed
# paths).
function(bexel_help_man_page target)
  cmake_parse_arguments(ARG "" "NAME;INCLUDE;COMPONENT" "" ${ARGN})
  set(page "${CMAKE_BINARY_DIR}/man/${target}.1")
  configure_file("${ARG_INCLUDE}" "${page}.h2m" @ONLY)
  add_custom_command(OUTPUT "${page}.gz"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/man"
    # --help is all help2man runs; a sanitizer build must not fail it over a leak report.
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            "${HELP2MAN}" --no-info "--version-string=${BEXEL_VERSION}" "--name=${ARG_NAME}"
            "--include=${page}.h2m" "--output=${page}" "$<TARGET_FILE:${target}>"
    COMMAND "${GZIP}" -9nf "${page}"
    DEPENDS ${target} "${page}.h2m"
    COMMENT "Manual page of ${target}"
    VERBATIM)
  add_custom_target(${target}-man ALL DEPENDS "${page}.gz")
  install(FILES "${page}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT ${ARG_COMPONENT})
endfunction()

# A page written by hand (SOURCE, in man(7) form with @BEXEL_VERSION@), for a program without
# --help.
function(bexel_man_page source)
  cmake_parse_arguments(ARG "" "COMPONENT" "" ${ARGN})
  get_filename_component(name "${source}" NAME_WLE)
  set(page "${CMAKE_BINARY_DIR}/man/${name}")
  configure_file("${source}" "${page}.in" @ONLY)
  add_custom_command(OUTPUT "${page}.gz"
    COMMAND ${CMAKE_COMMAND} -E copy "${page}.in" "${page}"
    COMMAND "${GZIP}" -9nf "${page}"
    DEPENDS "${page}.in"
    COMMENT "Manual page ${name}"
    VERBATIM)
  add_custom_target(${name}-man ALL DEPENDS "${page}.gz")
  install(FILES "${page}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT ${ARG_COMPONENT})
endfunction()
