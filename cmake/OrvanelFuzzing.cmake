# The fuzz build: with ORVANEL_FUZZ=ON (clang only, in its own build folder; bench/fuzz makes
# it) every target is compiled with libFuzzer's coverage instrumentation and the address and
# undefined-behaviour sanitizers, and each harness under tests/fuzz becomes a libFuzzer
# program. Without it, each harness is linked with a replay main and registered as a test
# that feeds it every file of its corpus, then a short pass of inputs mutated from them with
# a fixed seed (tests/fuzz/replay_main.cc).
option(ORVANEL_FUZZ "Build the libFuzzer harnesses (clang; a separate build folder)" OFF)

if(ORVANEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ORVANEL_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++)")
  endif()
  if(ORVANEL_SANITIZE)
    message(FATAL_ERROR "ORVANEL_FUZZ brings its own sanitizers: leave ORVANEL_SANITIZE off")
  endif()
  # Line tables are all a finding's report needs; -O1 keeps the build quick.
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  # clang refuses a precompiled header built with other visibility settings than the file
  # that includes it (the imaging module hides its symbols); this build goes without.
  set(CMAKE_DISABLE_PRECOMPILE_HEADERS ON)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# orvanel_add_fuzz_harness(NAME name SOURCE file [MUTATIONS count] [MODULE module]
#                          LIBRARIES libs...)
# The harness `name` (its source defines LLVMFuzzerTestOneInput) with its seed corpus in
# tests/fuzz/corpus/<name>: the program build/fuzz/fuzz_<name> in the fuzz build, else the
# test fuzz.replay.<name>, whose mutation pass feeds `count` inputs (300 unless given; a
# harness that costs much per input takes fewer, so that the whole set stays short). The
# test is labelled with MODULE, by default the module of the first library
# (orvanel_knowledge_readers: knowledge).
function(orvanel_add_fuzz_harness)
  cmake_parse_arguments(H "" "NAME;SOURCE;MUTATIONS;MODULE" "LIBRARIES" ${ARGN})
  if(NOT H_MUTATIONS)
    set(H_MUTATIONS 300)
  endif()
  if(NOT H_MODULE)
    list(GET H_LIBRARIES 0 first)
    string(REGEX REPLACE "^orvanel_([a-z]+).*" "\\1" H_MODULE "${first}")
    if(NOT H_MODULE IN_LIST ORVANEL_TEST_MODULES)
      message(FATAL_ERROR "fuzz harness ${H_NAME}: name its MODULE; ${first} is of none")
    endif()
  endif()
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${H_NAME})
  if(ORVANEL_FUZZ)
    set(target fuzz_${H_NAME})
    add_executable(${target} ${H_SOURCE})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_dependencies(orvanel_fuzz_harnesses ${target})
  elseif(ORVANEL_TESTS)
    set(target fuzz_replay_${H_NAME})
    add_executable(${target} ${H_SOURCE} ${CMAKE_CURRENT_SOURCE_DIR}/replay_main.cc)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    # Scratch files go below the build folder, never the caller's temporary folder.
    set(scratch ${CMAKE_BINARY_DIR}/fuzz-scratch)
    file(MAKE_DIRECTORY ${scratch})
    add_test(NAME fuzz.replay.${H_NAME}
      COMMAND /usr/bin/env TMPDIR=${scratch} ${ORVANEL_TEST_ENVIRONMENT}
        $<TARGET_FILE:${target}> --mutations ${H_MUTATIONS} ${corpus})
    set_tests_properties(fuzz.replay.${H_NAME} PROPERTIES LABELS ${H_MODULE})
  else()
    return()
  endif()
  target_link_libraries(${target} PRIVATE ${H_LIBRARIES} GTest::gtest)
  orvanel_warnings(${target})
endfunction()
