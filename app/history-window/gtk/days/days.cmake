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
