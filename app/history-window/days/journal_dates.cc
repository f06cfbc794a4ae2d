// ICU formatters made per use: the zone is read from TZ each time, so the texts follow the
// same local time as the history's day keys.
#include "app/history-window/days/journal_dates.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

#include "app/history/local_day.h"

namespace orvanel::app::history_window {
namespace {

std::string formatted(double time, const char* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat format(icu::UnicodeString(pattern, -1, US_INV), icu::Locale::getDefault(),
                               status);
  if (U_FAILURE(status)) return "";
  format.adoptTimeZone(icu::TimeZone::detectHostTimeZone());
  icu::UnicodeString text;
  // ICU dates are milliseconds; whole seconds keep 10:09:59.9 at 10:09.
  format.format(std::floor(time) * 1000.0, text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::string clockText(double time) { return formatted(time, "HH:mm"); }

std::string shortDateText(double time) { return formatted(time, "EEE d MMM"); }

std::string dayTitle(double start, double now) {
  const double day = localMidnight(start, 0);
  if (day == localMidnight(now, 0)) return "Today";
  if (day == localMidnight(now, -1)) return "Yesterday";
  return shortDateText(start);
}

}  // namespace orvanel::app::history_window
