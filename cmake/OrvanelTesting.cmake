# Every test starts with a HOME, the XDG base folders, a knowledge home and agent transcript
# roots below a regular file, so that a test that reads or writes there without naming its own paths fails with
# "Not a directory" instead of touching the caller's files. A read-only folder would not
# do: root, who runs CI, ignores folder modes; nobody can make a folder inside a file. The
# knowledge home and the transcript roots are named too because their defaults come from
# the account's password entry, not from HOME; the XDG folders because the caller's own would
# otherwise win over HOME (its runtime folder would even route commands to the caller's
# running service). No test reaches the user's sound server
# unless it names one. A test that sets its own values wins.
set(ORVANEL_TEST_HOME_GUARD ${CMAKE_BINARY_DIR}/test-home-guard)
file(WRITE ${ORVANEL_TEST_HOME_GUARD}
  "Tests run with HOME below this file, so that a test writing under a HOME it did not set fails.\n")
set(ORVANEL_TEST_ENVIRONMENT
  HOME=${ORVANEL_TEST_HOME_GUARD}/home
  XDG_DATA_HOME=${ORVANEL_TEST_HOME_GUARD}/data
  XDG_STATE_HOME=${ORVANEL_TEST_HOME_GUARD}/state
  XDG_CONFIG_HOME=${ORVANEL_TEST_HOME_GUARD}/config
  XDG_CACHE_HOME=${ORVANEL_TEST_HOME_GUARD}/cache
  XDG_RUNTIME_DIR=${ORVANEL_TEST_HOME_GUARD}/runtime
  ORVANEL_KNOWLEDGE_HOME=${ORVANEL_TEST_HOME_GUARD}/knowledge
  ORVANEL_CODEX_SESSIONS_ROOT=${ORVANEL_TEST_HOME_GUARD}/codex
  ORVANEL_CLAUDE_PROJECTS_ROOT=${ORVANEL_TEST_HOME_GUARD}/claude
  ORVANEL_GROK_SESSIONS_ROOT=${ORVANEL_TEST_HOME_GUARD}/grok
  ORVANEL_OPENCODE_DATABASE=${ORVANEL_TEST_HOME_GUARD}/opencode/opencode.db
  ORVANEL_ANTIGRAVITY_BRAIN_ROOT=${ORVANEL_TEST_HOME_GUARD}/antigravity
  ORVANEL_AUDIO=none
  DISPLAY=)

# Every test carries the label of the module it checks, so that `ctest -L knowledge` runs the
# knowledge module's tests and no other: the modules' own folders and "house" for the checks
# of the build, the scripts and the tests' own helpers.
set(ORVANEL_TEST_MODULES base platform knowledge engine app launcher house)

# orvanel_directory_module(VAR): the module whose folder holds the current source directory,
# or an empty text for a folder of no module (tests/, bench/, the top).
function(orvanel_directory_module variable)
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" top "${relative}")
  if(NOT top IN_LIST ORVANEL_TEST_MODULES)
    set(top "")
  endif()
  set(${variable} "${top}" PARENT_SCOPE)
endfunction()

# orvanel_label_directory_tests(): once the current directory is read, every test it added
# that carries no module's label yet is given the label of the directory's module, beside the
# labels it has. The test registrations call it, so a test added with add_test beside them
# is labelled too.
function(orvanel_label_directory_tests)
  get_property(scheduled DIRECTORY PROPERTY ORVANEL_TESTS_LABELLED)
  if(NOT scheduled)
    set_property(DIRECTORY PROPERTY ORVANEL_TESTS_LABELLED TRUE)
    cmake_language(DEFER CALL orvanel_label_directory_tests_now)
  endif()
endfunction()

function(orvanel_label_directory_tests_now)
  orvanel_directory_module(module)
  if(module STREQUAL "")
    return()
  endif()
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} LABELS labels)
    if(NOT labels)
      set(labels "")
    endif()
    set(labelled FALSE)
    foreach(label IN LISTS labels)
      if(label IN_LIST ORVANEL_TEST_MODULES)
        set(labelled TRUE)
      endif()
    endforeach()
    if(NOT labelled)
      list(PREPEND labels ${module})
      set_tests_properties(${test} PROPERTIES LABELS "${labels}")
    endif()
  endforeach()
endfunction()

# orvanel_add_test(NAME name SOURCES files... LIBRARIES libs...)
# Builds one GoogleTest binary and registers its suites with CTest, a few neighbouring suites
# to a test (cmake/OrvanelGTestSuites.cmake), so that `ctest -j` runs them in parallel; each
# test is named after the program and labelled with the module of the calling folder.
function(orvanel_add_test)
  if(NOT ORVANEL_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main)
  orvanel_warnings(${T_NAME})
  # Test code needs no optimisation; the heavy test headers come precompiled once for all.
  target_compile_options(${T_NAME} PRIVATE -O0)
  target_precompile_headers(${T_NAME} REUSE_FROM orvanel_test_pch)
  # Each CTest test runs its suites' cases in one process, with the environment above given
  # through an `env` prefix (`cmake -E env` cost each test a start of CMake); the suites are
  # listed when CTest starts.
  set(launcher "[==[/usr/bin/env]==]")
  foreach(assignment ORVANEL_SOURCE_DIR=${PROJECT_SOURCE_DIR} ORVANEL_BINARY_DIR=${CMAKE_BINARY_DIR}
                     ${ORVANEL_TEST_ENVIRONMENT})
    string(APPEND launcher " [==[${assignment}]==]")
  endforeach()
  orvanel_directory_module(module)
  orvanel_label_directory_tests()
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(EXE [==[$<TARGET_FILE:${T_NAME}>]==])
set(OUT [==[${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_suites.cmake]==])
set(WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(LAUNCHER ${launcher})
set(LABELS [==[${module}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/OrvanelGTestSuites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
