# Run by CTest before a run (a test include file): registers one test per GoogleTest suite
# of a test program, each running that suite's cases in one process. A process per case
# would spend most of its time starting and leak-checking a sanitizer build.
#
# Input variables: EXE (the test program), OUT (the generated list, kept until EXE or the
# launcher changes), WORKING_DIRECTORY, and LAUNCHER (the command list that runs EXE with the
# test environment).
# The list's first line names the launcher it was made with.
string(REPLACE ";" " " stamp "# launcher: ${LAUNCHER}")
string(REPLACE "\n" " " stamp "${stamp}")
set(listed_stamp "")
if(EXISTS "${OUT}")
  file(STRINGS "${OUT}" listed_stamp LIMIT_COUNT 1)
endif()
if(NOT EXISTS "${OUT}" OR "${EXE}" IS_NEWER_THAN "${OUT}" OR NOT listed_stamp STREQUAL stamp)
  execute_process(COMMAND ${LAUNCHER} "${EXE}" --gtest_list_tests
                  WORKING_DIRECTORY "${WORKING_DIRECTORY}"
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status
                  TIMEOUT 120)
  if(NOT status EQUAL 0)
    # A program that cannot list its cases still gets a test, which fails and shows why.
    get_filename_component(program "${EXE}" NAME)
    file(WRITE "${OUT}" "${stamp}\nadd_test([==[${program}: cannot list its cases]==] [==[${EXE}]==] --gtest_list_tests)\n")
  else()
    set(script "${stamp}\n")
    set(command "")
    foreach(argument IN LISTS LAUNCHER ITEMS "${EXE}")
      string(APPEND command " [==[${argument}]==]")
    endforeach()
    string(REPLACE "\n" ";" lines "${listing}")
    foreach(line IN LISTS lines)
      # Suite lines start in the first column and end with a dot ("Suite." or, for typed
      # and parameterised suites, "Prefix/Suite/0.  # TypeParam = …"); case lines are indented.
      if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
        set(suite "${CMAKE_MATCH_1}")
        string(APPEND script
          "add_test([==[${suite}]==]${command} [==[--gtest_filter=${suite}.*]==])\n"
          "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY \"${WORKING_DIRECTORY}\")\n")
      endif()
    endforeach()
    file(WRITE "${OUT}" "${script}")
  endif()
endif()
include("${OUT}")
