// The times of a chat archive: the raw timestamps an export writes (read by a strict parser
// of the eight date forms the archives know, in the machine's time zone) and the one UTC
// form the archives store them in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvanel::engine {

// A wall-clock time with no time zone.
struct LocalDateTime {
  int year = 0;
  int month = 0;   // 1-12
  int day = 0;     // 1-31
  int hour = 0;    // 0-23
  int minute = 0;  // 0-59
  int second = 0;  // 0-59

  friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

// The raw timestamp, trimmed of spaces and tabs, read by the first of these forms that takes
// all of it: "dd/MM/yyyy, HH:mm:ss", "dd/MM/yyyy, HH:mm", "MM/dd/yy, h:mm a",
// "MM/dd/yyyy, h:mm a", "dd/MM/yy, HH:mm", "dd/MM/yyyy, h:mm a", "M/d/yy, h:mm a",
// "M/d/yyyy, h:mm a". dd, MM, mm, ss and yy take exactly two digits, yyyy exactly four,
// d, M, h and HH one or two; "a" is AM or PM in any letter case; every other character must
// stand as written. Values must be valid (a day the month has, h 1-12 with 12 AM as 00).
// A two-digit year lies in the hundred years that start 80 years before `currentYear`.
// Nothing when no form takes the text.
std::optional<LocalDateTime> parseChatTimestamp(std::string_view raw, int currentYear);

// Seconds since the epoch of a wall-clock time in the process's time zone (TZ, else
// /etc/localtime). A time that a daylight-saving change skips has none; a repeated one
// answers the earlier instant.
std::optional<std::int64_t> localTimeToEpoch(const LocalDateTime& local);

// parseChatTimestamp with this year (local time), then localTimeToEpoch.
std::optional<std::int64_t> chatTimestampInstant(std::string_view raw);

// "YYYY-MM-DDTHH:MM:SSZ" of the instant, in UTC.
std::string utcTimestampText(std::int64_t seconds);

// Seconds since the epoch of "YYYY-MM-DDTHH:MM:SS" followed by "Z" or "+HH:MM"/"-HH:MM";
// nothing for any other text or an invalid date.
std::optional<std::int64_t> parseInternetTimestamp(std::string_view text);

}  // namespace orvanel::engine
