# The History window's toolkit-free models and palette.
add_library(orvanel_app_history_window STATIC
  history-window/journal_color.cc
  history-window/history_question.cc
  history-window/history_journal.cc
)
target_link_libraries(orvanel_app_history_window PUBLIC orvanel_app_history)
orvanel_warnings(orvanel_app_history_window)

orvanel_add_test(NAME app_history_window_tests
  SOURCES
    tests/journal_color_test.cc
    tests/published_test.cc
    tests/history_question_test.cc
    tests/history_journal_test.cc
  LIBRARIES orvanel_app_history_window orvanel_test_support)
