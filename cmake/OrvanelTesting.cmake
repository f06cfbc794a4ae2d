# orvanel_add_test(NAME name SOURCES files... LIBRARIES libs...)
# Builds one GoogleTest binary and registers each of its cases with CTest, so that
# `ctest -j` runs the cases in parallel.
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
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "ORVANEL_SOURCE_DIR=${PROJECT_SOURCE_DIR};ORVANEL_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()
