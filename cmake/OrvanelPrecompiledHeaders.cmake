# The two precompiled headers of the project: one for library code and one for test code.
# Each is built once by its own target; every library (through orvanel_warnings) and every
# test binary (through orvanel_add_test) reuses it instead of building a copy.
#
# GCC accepts a precompiled header only from a compile with the same code-generation
# settings, so each target here mirrors the targets that reuse it: the library header is
# position independent like every library, the test header is built at -O0 with GoogleTest's
# definitions like every test binary. A mismatch is an invalid-pch error, never a silent miss.

# The heavy headers nearly every file of the project parses.
set(ORVANEL_COMMON_HEADERS
  <algorithm> <chrono> <cstdint> <functional> <map> <memory> <optional> <string>
  <string_view> <utility> <vector> <nlohmann/json.hpp>)

set(ORVANEL_PCH_ANCHOR ${CMAKE_BINARY_DIR}/orvanel_pch_anchor.cc)
file(CONFIGURE OUTPUT ${ORVANEL_PCH_ANCHOR}
  CONTENT "// Compiles nothing: the target exists to build the precompiled header.\n")

add_library(orvanel_library_pch OBJECT ${ORVANEL_PCH_ANCHOR})
set_target_properties(orvanel_library_pch PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(orvanel_library_pch PRIVATE nlohmann_json::nlohmann_json)
target_precompile_headers(orvanel_library_pch PRIVATE ${ORVANEL_COMMON_HEADERS})

if(ORVANEL_TESTS)
  add_library(orvanel_test_pch OBJECT ${ORVANEL_PCH_ANCHOR})
  target_link_libraries(orvanel_test_pch PRIVATE nlohmann_json::nlohmann_json GTest::gtest GTest::gmock)
  # -O0 as orvanel_add_test compiles every test binary.
  target_compile_options(orvanel_test_pch PRIVATE -O0)
  target_precompile_headers(orvanel_test_pch PRIVATE
    ${ORVANEL_COMMON_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
endif()

# Makes a library position independent and lets it reuse the library header; other targets
# (programs, which are position-independent executables) keep compiling without one.
function(orvanel_use_library_pch target)
  get_target_property(type ${target} TYPE)
  if(type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_precompile_headers(${target} REUSE_FROM orvanel_library_pch)
  endif()
endfunction()
