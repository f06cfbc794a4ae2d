# The History window's GTK views above the day list: the window, header, ask bar, search row.
