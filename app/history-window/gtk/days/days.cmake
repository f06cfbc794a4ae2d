# The History window's day list: day cards, block rows, gap rows and the snapshot sheet.

# Its toolkit-free rules: row arrangement, dates, texts, the row's look and the app items.
add_library(orvanel_app_history_day_rules STATIC
  history-window/days/journal_dates.cc
  history-window/days/day_list_texts.cc
  history-window/days/day_rows.cc
  history-window/days/block_row_rules.cc
  history-window/days/app_items.cc
  history-window/days/desktop_app_lookup.cc
)
# Desktop entries are GIO's Unix part; its include folders and libraries only, as with GIO.
pkg_check_modules(GIO_UNIX REQUIRED gio-unix-2.0)
target_include_directories(orvanel_app_history_day_rules SYSTEM PRIVATE ${GIO_UNIX_INCLUDE_DIRS})
target_link_libraries(orvanel_app_history_day_rules PUBLIC orvanel_app_history
  PRIVATE ICU::uc ICU::i18n PkgConfig::GLIB2 ${GIO_UNIX_LINK_LIBRARIES})
orvanel_warnings(orvanel_app_history_day_rules)

orvanel_add_test(NAME app_history_day_rules_tests
  SOURCES
    tests/journal_dates_test.cc
    tests/day_list_texts_test.cc
    tests/day_rows_test.cc
    tests/app_items_test.cc
  LIBRARIES orvanel_app_history_day_rules orvanel_test_support ICU::uc)

# The GTK views.
add_library(orvanel_app_history_days STATIC
  history-window/gtk/days/days_style.cc
  history-window/gtk/days/history_block_view.cc
  history-window/gtk/days/gap_row_view.cc
  history-window/gtk/days/day_card_view.cc
  history-window/gtk/days/history_sheet.cc
  history-window/gtk/days/history_day_list.cc
)
target_include_directories(orvanel_app_history_days SYSTEM PRIVATE ${GTK3_INCLUDE_DIRS})
target_link_libraries(orvanel_app_history_days PUBLIC orvanel_app_history_window orvanel_app_history_day_rules
  PRIVATE ${GTK3_LINK_LIBRARIES})
orvanel_warnings(orvanel_app_history_days)

# The day list in real windows over a real journal, in a desktop session of its own.
if(ORVANEL_TESTS)
  add_executable(app_history_day_list_tests tests/history_day_list_test.cc gtk/leak_suppressions.cc)
  set_target_properties(app_history_day_list_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(app_history_day_list_tests SYSTEM PRIVATE ${GTK3_INCLUDE_DIRS})
  target_link_libraries(app_history_day_list_tests PRIVATE orvanel_app_history_days orvanel_test_support
    ${GTK3_LINK_LIBRARIES} GTest::gtest GTest::gtest_main)
  orvanel_warnings(app_history_day_list_tests)
  add_test(NAME app.history_day_list
    COMMAND ${CMAKE_COMMAND} -E env ${ORVANEL_TEST_ENVIRONMENT}
      bash ${PROJECT_SOURCE_DIR}/tests/e2e/own_group.sh ${PROJECT_SOURCE_DIR}/tests/x11_session/run_in_session.sh
      --no-accessibility-bus -- $<TARGET_FILE:app_history_day_list_tests>)
endif()
