// The History window's dates: clock times "HH:mm" and short dates "EEE d MMM" through ICU in
// the process's locale and time zone (TZ), and the day titles "Today", "Yesterday" or the
// short date, which compare local calendar days.
#pragma once

#include <string>

namespace orvanel::app::history_window {

// `time` (seconds since 1970) as "HH:mm", 24-hour, in the local time zone.
std::string clockText(double time);
// `time` as "EEE d MMM" (short weekday, day of month, short month) in the process's locale.
std::string shortDateText(double time);
// "Today" when `start` lies on the local calendar day of `now`, "Yesterday" when it lies on
// the day before, else its short date.
std::string dayTitle(double start, double now);

}  // namespace orvanel::app::history_window
