# Run by CTest before a run (a test include file): registers the GoogleTest suites of a test
# program with CTest, a few neighbouring suites to a test, all of a test's cases in one
# process. A process per case, or even per suite, would spend most of its time starting and
# leak-checking a sanitizer build: most suites hold one to three cases. Suites join their
# neighbours, in the program's own order, until a test holds kMostCases cases; a larger suite
# is a test of its own. A test is named by its suites joined with "+", so that
# `ctest -R Suite` still finds the test that runs a suite.
#
# Input variables: EXE (the test program), OUT (the generated list, kept until EXE, this file
# or the launcher changes), WORKING_DIRECTORY, and LAUNCHER (the command list that runs EXE
# with the test environment).
# The list's first line names the launcher it was made with.
string(REPLACE ";" " " stamp "# launcher: ${LAUNCHER}")
string(REPLACE "\n" " " stamp "${stamp}")
set(listed_stamp "")
if(EXISTS "${OUT}")
  file(STRINGS "${OUT}" listed_stamp LIMIT_COUNT 1)
endif()
if(NOT EXISTS "${OUT}" OR "${EXE}" IS_NEWER_THAN "${OUT}" OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${OUT}"
   OR NOT listed_stamp STREQUAL stamp)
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
    set(kMostCases 16)
    # The group being filled: its suites' names, its filter and its count of cases.
    set(names "")
    set(filter "")
    set(cases 0)
    # Closes the group being filled as one test.
    macro(close_group)
      if(NOT names STREQUAL "")
        string(APPEND script
          "add_test([==[${names}]==]${command} [==[--gtest_filter=${filter}]==])\n"
          "set_tests_properties([==[${names}]==] PROPERTIES WORKING_DIRECTORY \"${WORKING_DIRECTORY}\")\n")
      endif()
      set(names "")
      set(filter "")
      set(cases 0)
    endmacro()
    # The suite being counted and its cases so far.
    set(suite "")
    set(suite_cases 0)
    # Adds the counted suite to the group, closing the group first when the suite would
    # take it past kMostCases.
    macro(add_suite)
      if(NOT suite STREQUAL "")
        math(EXPR together "${cases} + ${suite_cases}")
        if(together GREATER kMostCases)
          close_group()
        endif()
        if(names STREQUAL "")
          set(names "${suite}")
          set(filter "${suite}.*")
        else()
          string(APPEND names "+${suite}")
          string(APPEND filter ":${suite}.*")
        endif()
        math(EXPR cases "${cases} + ${suite_cases}")
      endif()
    endmacro()
    string(REPLACE "\n" ";" lines "${listing}")
    foreach(line IN LISTS lines)
      # Suite lines start in the first column and end with a dot ("Suite." or, for typed
      # and parameterised suites, "Prefix/Suite/0.  # TypeParam = …"); case lines are indented.
      if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
        add_suite()
        set(suite "${CMAKE_MATCH_1}")
        set(suite_cases 0)
      elseif(line MATCHES "^  [^ ]")
        math(EXPR suite_cases "${suite_cases} + 1")
      endif()
    endforeach()
    add_suite()
    close_group()
    file(WRITE "${OUT}" "${script}")
  endif()
endif()
include("${OUT}")
