# The History window's day list: day cards, block rows, gap rows and the snapshot sheet.
