# Run by CTest before a run (a test include file): registers the GoogleTest suites of a test
# program with CTest, a few neighbouring suites to a test, all of a test's cases in one
# process. A process per case, or even per suite, would spend most of its time starting and
# leak-checking a sanitizer build: most suites hold one to three cases.
#
# A test is named by its program and its suites joined with "+" ("knowledge_tests.A+B"), so
# that `ctest -R Suite` still finds the test that runs a suite, and carries the label of its
# program's module (`ctest -L knowledge`). A test keeps its name while suites come and go
# elsewhere in the program, so its stored times and `--rerun-failed` still find it: suites
# are taken in the order of their names and cut into stretches, each ending with a suite
# whose name alone says so (the first byte of its name's MD5 digest below kEndsOne, one in
# eight); a stretch is one group, or cut before each suite that would take a group past
# kMostCases cases. A suite added or removed changes only the groups of its own stretch,
# never the names of the others. A suite larger than kMostCases is a test of its own.
#
# Input variables: EXE (the test program), OUT (the generated list, kept until EXE, this file,
# the launcher or the labels change), WORKING_DIRECTORY, LAUNCHER (the command list that runs
# EXE with the test environment) and LABELS (the labels of every test, the module's first).
# The list's first line names the launcher it was made with.
string(REPLACE ";" " " stamp "# launcher: ${LAUNCHER} labels: ${LABELS}")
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
  get_filename_component(program "${EXE}" NAME)
  set(properties "LABELS [==[${LABELS}]==] WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]")
  if(NOT status EQUAL 0)
    # A program that cannot list its cases still gets a test, which fails and shows why.
    set(name "${program}: cannot list its cases")
    file(WRITE "${OUT}" "${stamp}\nadd_test([==[${name}]==] [==[${EXE}]==] --gtest_list_tests)\n"
      "set_tests_properties([==[${name}]==] PROPERTIES ${properties})\n")
  else()
    set(script "${stamp}\n")
    set(command "")
    foreach(argument IN LISTS LAUNCHER ITEMS "${EXE}")
      string(APPEND command " [==[${argument}]==]")
    endforeach()
    set(kMostCases 16)
    set(kEndsOne 32)
    # Writes one test that runs the suites of the list named `members`.
    macro(add_group members)
      list(JOIN ${members} "+" joined)
      list(JOIN ${members} ".*:" filter)
      string(APPEND script
        "add_test([==[${program}.${joined}]==]${command} [==[--gtest_filter=${filter}.*]==])\n"
        "set_tests_properties([==[${program}.${joined}]==] PROPERTIES ${properties})\n")
    endmacro()
    # Each suite's count of cases, by name. Suite lines start in the first column and end
    # with a dot ("Suite." or, for typed and parameterised suites, "Prefix/Suite/0.  #
    # TypeParam = …"); case lines are indented.
    set(suites "")
    set(suite "")
    string(REPLACE "\n" ";" lines "${listing}")
    foreach(line IN LISTS lines)
      if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
        set(suite "${CMAKE_MATCH_1}")
        string(MAKE_C_IDENTIFIER "${suite}" key)
        set(cases_of_${key} 0)
        list(APPEND suites "${suite}")
      elseif(line MATCHES "^  [^ ]" AND NOT suite STREQUAL "")
        math(EXPR cases_of_${key} "${cases_of_${key}} + 1")
      endif()
    endforeach()
    list(SORT suites)
    # The group being filled: its suites and its count of cases.
    set(group "")
    set(cases 0)
    foreach(suite IN LISTS suites)
      string(MAKE_C_IDENTIFIER "${suite}" key)
      set(count ${cases_of_${key}})
      if(count GREATER kMostCases)
        set(alone "${suite}")
        add_group(alone)
        continue()
      endif()
      math(EXPR together "${cases} + ${count}")
      if(together GREATER kMostCases)
        add_group(group)
        set(group "")
        set(cases 0)
      endif()
      list(APPEND group "${suite}")
      math(EXPR cases "${cases} + ${count}")
      string(MD5 digest "${suite}")
      string(SUBSTRING "${digest}" 0 2 first)
      math(EXPR first "0x${first}")
      if(first LESS kEndsOne)
        add_group(group)
        set(group "")
        set(cases 0)
      endif()
    endforeach()
    if(NOT group STREQUAL "")
      add_group(group)
    endif()
    file(WRITE "${OUT}" "${script}")
  endif()
endif()
include("${OUT}")
