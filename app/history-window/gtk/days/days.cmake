# The History window's day list: day cards, block rows, gap rows and the snapshot sheet.

# The GTK views.
add_library(orvanel_app_history_days STATIC
  history-window/gtk/days/history_day_list.cc
)
target_include_directories(orvanel_app_history_days SYSTEM PRIVATE ${GTK3_INCLUDE_DIRS})
target_link_libraries(orvanel_app_history_days PUBLIC orvanel_app_history_window
  PRIVATE ${GTK3_LINK_LIBRARIES})
orvanel_warnings(orvanel_app_history_days)
