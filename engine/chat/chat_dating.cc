// Dating a chat export's headers: the per-file date order and the wall-clock time of each.
#include "engine/chat/chat_dating.h"

#include <time.h>

#include <array>
#include <tuple>

namespace orvanel::engine {
namespace {

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must already be 1 to 12, since it indexes the table; `date` tests that range earlier in
// the same `||` chain.
int monthLength(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// The tuple holds references into `t`, so compare it while `t` is still alive.
auto ordered(const LocalDateTime& t) { return std::tie(t.year, t.month, t.day, t.hour, t.minute, t.second); }

}  // namespace

ChatToday chatToday(const Clock& clock) {
  const time_t now = std::chrono::system_clock::to_time_t(clock.wallNow());
  struct tm fields {};
  if (::localtime_r(&now, &fields) == nullptr) return {};
  return {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday};
}

std::optional<LocalDateTime> ChatHeaderDating::date(const ChatHeader& header, bool dayFirst) {
  const ChatHeaderDate& written = header.date;
  int month = written.first;
  int day = written.second;
  if (written.kind == ChatHeaderDate::Kind::kNumeric && dayFirst) std::swap(month, day);
  int year = written.year;
  assumedYear_.reset();
  // After 31 December 2023, a yearless 1 January sorts lower and becomes 2024; an equal or later
  // day keeps 2023.
  if (!written.hasYear && lastYear_) {
    // A yearless date before the one above it has passed into the next year.
    year = *lastYear_ + (std::tie(month, day) < std::tie(lastMonth_, lastDay_) ? 1 : 0);
  } else if (!written.hasYear) {
    // With today at 10 March 2024, 31 December would lie ahead and so becomes 2023, while 10 March
    // stays 2024.
    year = today_.year;
    if (std::tie(month, day) > std::tie(today_.month, today_.day)) --year;
    assumedYear_ = year;
  }
  // An assumed year is not carried: until some header writes a year, each yearless one is measured
  // against today on its own.
  if (written.hasYear || lastYear_) {
    lastYear_ = year;
    lastMonth_ = month;
    lastDay_ = day;
  }
  // The month range must be tested before `monthLength` runs.
  if (!header.time.possible || year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > monthLength(year, month))
    return std::nullopt;
  return LocalDateTime{year, month, day, header.time.hour, header.time.minute, header.time.second};
}

void ChatDateOrder::step(Reading& reading, const std::optional<LocalDateTime>& time) {
  if (!time) return;
  // Equal times do not count, and `previous` moves even after a drop: 10:00, 09:00, 09:30 counts
  // one step back.
  if (reading.previous && ordered(*time) < ordered(*reading.previous)) ++reading.backwards;
  reading.previous = time;
}

void ChatDateOrder::observe(const ChatHeader& header) {
  const ChatHeaderDate& date = header.date;
  if (date.kind == ChatHeaderDate::Kind::kNumeric) {
    // 25/3 votes for day first and 3/25 for month first; 3/4 and 25/30 vote for neither.
    if (date.first > 12 && date.second <= 12) ++dayVotes_;
    if (date.second > 12 && date.first <= 12) ++monthVotes_;
    if (date.separator == '/' && header.time.englishDayPart) {
      ++usualMonthFirst_;
    } else {
      ++usualDayFirst_;
    }
  }
  // Both readings date every header, numeric or not, so each keeps its own year carry and their
  // backward counts stay comparable.
  step(dayFirstReading_, dayFirstDating_.date(header, true));
  step(monthFirstReading_, monthFirstDating_.date(header, false));
}

bool ChatDateOrder::dayFirst() const {
  // Weaker evidence is consulted only on a tie, and a full tie, even with nothing observed, gives
  // day first.
  if (dayVotes_ != monthVotes_) return dayVotes_ > monthVotes_;
  if (dayFirstReading_.backwards != monthFirstReading_.backwards)
    return dayFirstReading_.backwards < monthFirstReading_.backwards;
  return usualDayFirst_ >= usualMonthFirst_;
}

}  // namespace orvanel::engine
