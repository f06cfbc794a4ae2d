// A pattern-driven reader: each letter run of a form is one field with its own digit count,
// so "12/1/24" can never be read as the year 24 or as day 12 of month 1 by a lenient field.
#include "engine/chat/chat_timestamps.h"

#include <time.h>

#include <array>
#include <cstdio>

namespace orvanel::engine {
namespace {

constexpr std::array<std::string_view, 8> kForms = {
    "dd/MM/yyyy, HH:mm:ss", "dd/MM/yyyy, HH:mm", "MM/dd/yy, h:mm a", "MM/dd/yyyy, h:mm a",
    "dd/MM/yy, HH:mm",      "dd/MM/yyyy, h:mm a", "M/d/yy, h:mm a",  "M/d/yyyy, h:mm a",
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// Reads `minimum` to `maximum` digits at `at` (as many as stand there, up to the maximum).
std::optional<int> readDigits(std::string_view text, std::size_t& at, std::size_t minimum,
                              std::size_t maximum) {
  std::size_t count = 0;
  int value = 0;
  while (count < maximum && at + count < text.size() && isDigit(text[at + count])) {
    value = value * 10 + (text[at + count] - '0');
    ++count;
  }
  if (count < minimum) return std::nullopt;
  at += count;
  return value;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::optional<LocalDateTime> parseForm(std::string_view form, std::string_view text, int currentYear) {
  LocalDateTime result;
  int twoDigitYear = -1;
  int hour12 = -1;
  int period = -1;  // 0 AM, 1 PM
  std::size_t at = 0;
  for (std::size_t f = 0; f < form.size();) {
    const char letter = form[f];
    if (letter != 'd' && letter != 'M' && letter != 'y' && letter != 'H' && letter != 'h' &&
        letter != 'm' && letter != 's' && letter != 'a') {
      if (at >= text.size() || text[at] != letter) return std::nullopt;
      ++at;
      ++f;
      continue;
    }
    std::size_t run = 0;
    while (f + run < form.size() && form[f + run] == letter) ++run;
    f += run;
    if (letter == 'a') {
      if (at + 2 > text.size()) return std::nullopt;
      const char first = lowerAscii(text[at]);
      if ((first != 'a' && first != 'p') || lowerAscii(text[at + 1]) != 'm') return std::nullopt;
      period = first == 'p' ? 1 : 0;
      at += 2;
      continue;
    }
    // Exactly two digits, except for d, M, h and HH (one or two) and yyyy (four).
    std::size_t minimum = 2;
    std::size_t maximum = 2;
    if (letter == 'y' && run == 4) minimum = maximum = 4;
    if ((run == 1 && (letter == 'd' || letter == 'M' || letter == 'h')) || (letter == 'H' && run == 2))
      minimum = 1;
    const std::optional<int> value = readDigits(text, at, minimum, maximum);
    if (!value) return std::nullopt;
    switch (letter) {
      case 'd': result.day = *value; break;
      case 'M': result.month = *value; break;
      case 'y':
        if (run == 4) result.year = *value;
        else twoDigitYear = *value;
        break;
      case 'H': result.hour = *value; break;
      case 'h': hour12 = *value; break;
      case 'm': result.minute = *value; break;
      case 's': result.second = *value; break;
      default: break;
    }
  }
  if (at != text.size()) return std::nullopt;
  if (twoDigitYear >= 0) {
    const int first = currentYear - 80;
    int year = first - ((first % 100) + 100) % 100 + twoDigitYear;
    if (year < first) year += 100;
    result.year = year;
  }
  if (hour12 >= 0) {
    if (hour12 < 1 || hour12 > 12 || period < 0) return std::nullopt;
    result.hour = hour12 % 12 + (period == 1 ? 12 : 0);
  }
  if (result.month < 1 || result.month > 12) return std::nullopt;
  if (result.day < 1 || result.day > daysInMonth(result.year, result.month)) return std::nullopt;
  if (result.hour > 23 || result.minute > 59 || result.second > 59) return std::nullopt;
  return result;
}

std::string_view trimmedSpacesAndTabs(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

std::int64_t secondsAsIfUtc(const LocalDateTime& t) {
  return daysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

}  // namespace

std::optional<LocalDateTime> parseChatTimestamp(std::string_view raw, int currentYear) {
  const std::string_view text = trimmedSpacesAndTabs(raw);
  for (const std::string_view form : kForms) {
    if (std::optional<LocalDateTime> parsed = parseForm(form, text, currentYear)) return parsed;
  }
  return std::nullopt;
}

std::optional<std::int64_t> localTimeToEpoch(const LocalDateTime& local) {
  const std::int64_t asUtc = secondsAsIfUtc(local);
  // The offsets in force around that wall time; each candidate instant must show it again.
  std::optional<std::int64_t> earliest;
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
    if (seen == local && (!earliest || candidate < *earliest)) earliest = candidate;
  }
  return earliest;
}

std::optional<std::int64_t> chatTimestampInstant(std::string_view raw) {
  const time_t now = ::time(nullptr);
  struct tm fields {};
  const int currentYear = ::localtime_r(&now, &fields) != nullptr ? fields.tm_year + 1900 : 1970;
  const std::optional<LocalDateTime> local = parseChatTimestamp(raw, currentYear);
  if (!local) return std::nullopt;
  return localTimeToEpoch(*local);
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
    offset = (*offsetHours * 3600 + *offsetMinutes * 60) * (text[19] == '-' ? -1 : 1);
  }
  return secondsAsIfUtc({*year, *month, *day, *hour, *minute, *second}) - offset;
}

}  // namespace orvanel::engine
