# The unity build: each target compiles its sources in batches of ORVANEL_UNITY_BATCH_SIZE
# files, one translation unit per batch, so the inline code of the heavy headers (nlohmann,
# GoogleTest) is instantiated, instrumented and compiled once per batch instead of once per
# file. ORVANEL_UNITY_BUILD=OFF compiles file by file and must keep building too.
#
# A batch shares one scope: two file-local helpers (anonymous-namespace or static) with the
# same name in files of one target fail with a redefinition error naming both files. Fix it
# by giving each a name that says what it does there; a file that cannot share a batch
# (one that defines macros for the files after it, generated code) gets
# `set_source_files_properties(file PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)` with the reason.
#
# 16 files a batch: in the sanitizer build the desktop library compiles in 68 CPU-s against 72
# with batches of 8, its tests in 73 against 104.
if(ORVANEL_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(ORVANEL_UNITY_BATCH_SIZE 16 CACHE STRING "Source files per unity translation unit")
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${ORVANEL_UNITY_BATCH_SIZE})
endif()
