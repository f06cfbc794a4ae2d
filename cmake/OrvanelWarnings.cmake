# The one warnings list of the project; every target takes it through orvanel_warnings(),
# and with it the shared precompiled header when it is a library.
function(orvanel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  orvanel_use_library_pch(${target})
  # GCC 12 reports std::string copies as overlapping, oversized or uninitialised at -O3 (GCC
  # bugs 105329, 105651 and 106199); in the benchmark build these stay warnings, not errors.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_BUILD_TYPE STREQUAL "Release")
    target_compile_options(${target} PRIVATE -Wno-error=restrict -Wno-error=maybe-uninitialized
      -Wno-error=stringop-overflow)
  endif()
endfunction()
