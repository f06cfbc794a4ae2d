# The History window's GTK views above the day list: the window, header, ask bar, search row.
# Its toolkit-free rules: the clear menu, the ask field, the scheme and the style sheet.
add_library(orvanel_app_history_window_rules STATIC history-window/gtk/history_window_rules.cc)
target_link_libraries(orvanel_app_history_window_rules PUBLIC orvanel_app_history_window)
orvanel_warnings(orvanel_app_history_window_rules)

orvanel_add_test(NAME app_history_window_rules_tests
  SOURCES tests/history_window_rules_test.cc
  LIBRARIES orvanel_app_history_window_rules orvanel_test_support)

# The window, its controller and the page above the day list, on GTK 3.
add_library(orvanel_app_history_window_gtk STATIC
  history-window/gtk/history_scheme_watch.cc
  history-window/gtk/synthetic_input.cc
  history-window/gtk/journal_dots.cc
  history-window/gtk/history_header.cc
  history-window/gtk/history_ask_area.cc
  history-window/gtk/history_journal_view.cc
  history-window/gtk/activity_history_panel.cc
)
# Each file keeps its small helpers to itself.
set_target_properties(orvanel_app_history_window_gtk PROPERTIES UNITY_BUILD OFF)
target_include_directories(orvanel_app_history_window_gtk SYSTEM PRIVATE ${GTK3_INCLUDE_DIRS})
target_link_libraries(orvanel_app_history_window_gtk
  PUBLIC orvanel_app_history_window_rules orvanel_app_history_days orvanel_app_shell orvanel_app_history
  PRIVATE orvanel_app_gtk_appearance ${GTK3_LINK_LIBRARIES})
orvanel_warnings(orvanel_app_history_window_gtk)

# The app opens the window from its work page.
target_link_libraries(orvanel_app_web PRIVATE orvanel_app_history_window_gtk)

# The probe's `history-window` command shows the real window.
target_sources(corvantis-probe PRIVATE probe/history_window_command.cc)
set_source_files_properties(probe/history_window_command.cc PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
target_link_libraries(corvantis-probe PRIVATE orvanel_app_history_window_gtk)

# The window and its page in real windows over a real journal, in a desktop session of its own.
if(ORVANEL_TESTS)
  add_executable(app_history_panel_tests tests/activity_history_panel_test.cc gtk/leak_suppressions.cc)
  set_target_properties(app_history_panel_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(app_history_panel_tests SYSTEM PRIVATE ${GTK3_INCLUDE_DIRS})
  target_link_libraries(app_history_panel_tests PRIVATE orvanel_app_history_window_gtk orvanel_test_support
    ${GTK3_LINK_LIBRARIES} GTest::gtest GTest::gtest_main)
  orvanel_warnings(app_history_panel_tests)
  add_test(NAME app.history_panel
    COMMAND ${CMAKE_COMMAND} -E env ${ORVANEL_TEST_ENVIRONMENT}
      bash ${PROJECT_SOURCE_DIR}/tests/e2e/own_group.sh ${PROJECT_SOURCE_DIR}/tests/x11_session/run_in_session.sh
      --no-accessibility-bus -- $<TARGET_FILE:app_history_panel_tests>)
endif()
