// Wall-clock times placed in the machine's time zone, and the stored UTC form.
#include "engine/chat/chat_timestamps.h"

#include <time.h>

#include <array>
#include <cstdio>

namespace orvanel::engine {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must already be 1-12, since it indexes the table unchecked.
int daysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
  // Years are counted from March, which puts the leap day last: January and February belong to the
  // year before.
  year -= month <= 2 ? 1 : 0;
  // Division truncates toward zero, so negative years are shifted first to round down and keep
  // `yearOfEra` within 0-399.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  // Day 0 is 1 March. For 2024-01-12 the year is 2023 and this gives (153 * 10 + 2) / 5 + 11 =
  // 317; the day of the era is then 8717, and the result 5 * 146097 + 8717 - 719468 = 19734.
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

std::int64_t secondsAsIfUtc(const LocalDateTime& t) {
  return daysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

}  // namespace

std::optional<std::int64_t> localTimeToEpoch(const LocalDateTime& local) {
  const std::int64_t asUtc = secondsAsIfUtc(local);
  // The offsets in force around that wall time; each candidate instant must show it again.
  std::optional<std::int64_t> earliest;
  // A day to either side reaches the offsets before and after a nearby change. Where clocks go
  // back from UTC+2 to UTC+1, a repeated 02:30 yields 00:30 and 01:30 UTC; both show 02:30 again,
  // and the earlier is kept.
  for (const std::int64_t probe : {asUtc - 86400, asUtc, asUtc + 86400}) {
    const time_t probeTime = static_cast<time_t>(probe);
    struct tm fields {};
    if (::localtime_r(&probeTime, &fields) == nullptr) continue;
    const std::int64_t candidate = asUtc - fields.tm_gmtoff;
    const time_t candidateTime = static_cast<time_t>(candidate);
    struct tm shown {};
    if (::localtime_r(&candidateTime, &shown) == nullptr) continue;
    const LocalDateTime seen{shown.tm_year + 1900, shown.tm_mon + 1, shown.tm_mday,
                             shown.tm_hour,        shown.tm_min,     shown.tm_sec};
    // A skipped 02:30 comes back as 01:30 or 03:30 and matches neither candidate. The same
    // comparison refuses dates that do not exist: 31 February 2022 comes back as 3 March.
    if (seen == local && (!earliest || candidate < *earliest)) earliest = candidate;
  }
  return earliest;
}

std::string utcTimestampText(std::int64_t seconds) {
  const time_t value = static_cast<time_t>(seconds);
  struct tm fields {};
  ::gmtime_r(&value, &fields);
  char text[96];  // room for any int in every field
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", fields.tm_year + 1900,
                fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
  return text;
}

std::optional<std::int64_t> parseInternetTimestamp(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS then Z or ±HH:MM.
  if (text.size() != 20 && text.size() != 25) return std::nullopt;
  // Takes digits alone, so a sign or a space inside a field fails. It does not check bounds: the
  // length test above covers the positions it is called with.
  const auto number = [&](std::size_t at, std::size_t count) -> std::optional<int> {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (!isDigit(text[i])) return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
    return std::nullopt;
  const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // The month is tested before the day because `daysInMonth` indexes its table by it.
  if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 ||
      *minute > 59 || *second > 59)
    return std::nullopt;
  std::int64_t offset = 0;
  if (text.size() == 20) {
    if (text[19] != 'Z') return std::nullopt;
  } else {
    if ((text[19] != '+' && text[19] != '-') || text[22] != ':') return std::nullopt;
    const auto offsetHours = number(20, 2), offsetMinutes = number(23, 2);
    if (!offsetHours || !offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59) return std::nullopt;
    // The offset is how far the written time runs ahead of UTC, hence subtracted below:
    // 10:15:00+01:00 is 09:15:00Z.
    offset = (*offsetHours * 3600 + *offsetMinutes * 60) * (text[19] == '-' ? -1 : 1);
  }
  return secondsAsIfUtc({*year, *month, *day, *hour, *minute, *second}) - offset;
}

}  // namespace orvanel::engine
