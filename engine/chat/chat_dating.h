// The dates of one chat export's headers. Whether the export's numeric dates put the day or
// the month first is decided once for the whole file, never line by line: a field above 12
// settles it; when nothing does, the reading that keeps the file in time order wins; when
// that ties too, the usual order of the device form (slashed dates with a plain AM or PM
// month-first, every other form day-first).
#pragma once

#include <cstdint>
#include <optional>

#include "base/clock.h"
#include "engine/chat/chat_header.h"
#include "engine/chat/chat_timestamps.h"

namespace orvanel::engine {

// The day an export is read on, for headers that write no year.
struct ChatToday {
  int year = 1970;
  int month = 1;
  int day = 1;
};

// The day of the clock's wall time in the process's time zone.
ChatToday chatToday(const Clock& clock);

// Turns headers into wall-clock times in file order. A header without a year takes the year
// of the header above it (the next year when its month and day come earlier), or, with no
// year written above it, this year (last year when the date would lie after today).
class ChatHeaderDating {
 public:
  explicit ChatHeaderDating(ChatToday today) : today_(today) {}

  // The header's time with its numeric date read day-first or month-first; nothing for a
  // date that does not exist (a 31 April) or a time that cannot be (ChatHeaderTime::possible).
  // Call once per header, in file order.
  std::optional<LocalDateTime> date(const ChatHeader& header, bool dayFirst);

  // The year the last call gave its header when that year was guessed (no year written in
  // the header or above it); nothing when the year was written.
  std::optional<int> assumedYear() const { return assumedYear_; }

 private:
  ChatToday today_;
  std::optional<int> assumedYear_;
  std::optional<int> lastYear_;
  int lastMonth_ = 0;
  int lastDay_ = 0;
};

// Gathers what decides an export's date order, one header at a time in file order.
class ChatDateOrder {
 public:
  explicit ChatDateOrder(ChatToday today) : dayFirstDating_(today), monthFirstDating_(today) {}

  void observe(const ChatHeader& header);

  // True when the export's numeric dates are day-first.
  bool dayFirst() const;

 private:
  struct Reading {
    std::optional<LocalDateTime> previous;
    std::int64_t backwards = 0;  // headers dated before the one above them
  };
  static void step(Reading& reading, const std::optional<LocalDateTime>& time);

  ChatHeaderDating dayFirstDating_;
  ChatHeaderDating monthFirstDating_;
  Reading dayFirstReading_;
  Reading monthFirstReading_;
  std::int64_t dayVotes_ = 0;    // numeric dates whose first field is above 12
  std::int64_t monthVotes_ = 0;  // numeric dates whose second field is above 12
  std::int64_t usualDayFirst_ = 0;
  std::int64_t usualMonthFirst_ = 0;
};

}  // namespace orvanel::engine
