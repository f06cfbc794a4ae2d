// The times of a chat archive: wall-clock times placed in the machine's time zone, and the
// one UTC form the archives store them in.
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

// Seconds since the epoch of a wall-clock time in the process's time zone (TZ, else
// /etc/localtime). A time that a daylight-saving change skips has none; a repeated one
// answers the earlier instant.
std::optional<std::int64_t> localTimeToEpoch(const LocalDateTime& local);

// "YYYY-MM-DDTHH:MM:SSZ" of the instant, in UTC.
std::string utcTimestampText(std::int64_t seconds);

// Seconds since the epoch of "YYYY-MM-DDTHH:MM:SS" followed by "Z" or "+HH:MM"/"-HH:MM";
// nothing for any other text or an invalid date.
std::optional<std::int64_t> parseInternetTimestamp(std::string_view text);

}  // namespace orvanel::engine
