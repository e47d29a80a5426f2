# Adds each named subdirectory that holds a CMakeLists.txt.
function(bexel_add_subdirs)
  foreach(dir IN LISTS ARGN)
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# Puts a program or library into the runnable layout under build/dist/ (SUBDIR: a folder below it).
function(bexel_dist target)
  cmake_parse_arguments(ARG "" "SUBDIR" "" ${ARGN})
  set(dir "${BEXEL_DIST_DIR}")
  if(ARG_SUBDIR)
    set(dir "${dir}/${ARG_SUBDIR}")
  endif()
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${dir}"
    LIBRARY_OUTPUT_DIRECTORY "${dir}")
endfunction()

# A GoogleTest executable registered with ctest. LIBS: what it links besides gtest.
# Qt tests run on the offscreen platform unless the test sets its own environment.
function(bexel_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    # Two single-valued properties: this CMake's test discovery splits a list-valued ENVIRONMENT.
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               ENVIRONMENT_MODIFICATION "BEXEL_DIST=set:${BEXEL_DIST_DIR}" LABELS "${ARG_LABELS}")
endfunction()

# Adds every subdirectory of the current folder that holds a CMakeLists.txt, in name order.
function(bexel_add_all_subdirs)
  file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}" AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# A libFuzzer target and its ctest run (label fuzz), built only with BEXEL_FUZZ (the fuzz preset).
# The run starts from the checked-in seeds in corpus/NAME next to the calling CMakeLists.txt and
# lasts BEXEL_FUZZ_SECONDS; what it learns and any crash, leak or timeout reproducer stay in
# fuzz/NAME/ of the build folder, so the source tree never changes.
function(bexel_fuzz_target name)
  if(NOT BEXEL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(seeds "${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name}")
  if(NOT IS_DIRECTORY "${seeds}")
    message(FATAL_ERROR "fuzz target ${name}: put its seed inputs in ${seeds}")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  add_dependencies(fuzzers ${name})

  set(work "${CMAKE_BINARY_DIR}/fuzz/${name}")
  file(MAKE_DIRECTORY "${work}/corpus")
  # -timeout: one input running this long counts as a hang.
  add_test(NAME fuzz.${name}
           COMMAND ${name} -max_total_time=${BEXEL_FUZZ_SECONDS} -timeout=10 -max_len=8192
                   -print_final_stats=1 -artifact_prefix=${work}/ ${work}/corpus ${seeds})
  math(EXPR deadline "${BEXEL_FUZZ_SECONDS} + 120")
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT ${deadline})
endfunction()
