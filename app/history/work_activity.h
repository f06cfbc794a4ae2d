// WorkActivity: the records of the work view (a day, its tasks and their spans) and the
// grouping of the activity history's document segments into one calendar day.
#pragma once

#include <string>
#include <vector>

#include "app/history/history_records.h"
#include "app/history/local_calendar.h"
#include "base/json.h"
#include "base/result.h"

namespace orvanel::app {

struct WorkSpan {
  double start = 0;
  double end = 0;
  std::string app;
  std::string title;
  bool operator==(const WorkSpan&) const = default;
};

struct WorkTask {
  std::string key;
  std::string title;
  std::string app;
  double start = 0;
  double seconds = 0;
  std::vector<WorkSpan> segments;
  bool operator==(const WorkTask&) const = default;
};

struct WorkDay {
  double start = 0;
  double seconds = 0;
  double otherSeconds = 0;
  std::vector<WorkTask> tasks;
  bool operator==(const WorkDay&) const = default;
};

// A piece inside the day shorter than this forms no span.
inline constexpr double kShortestSpan = 20.0;
// A document with less time than this in the day forms no task.
inline constexpr double kShortestTask = 120.0;
// The longest task title, in user-perceived characters.
inline constexpr int kTaskTitleCharacters = 180;

// The day holding `instant`, from the parts of `segments` inside it. Never fails.
WorkDay workDay(double instant, const std::vector<HistorySegment>& segments, const LocalCalendar& calendar);

// The day's start as a task key's prefix: the shortest round-trip decimal, with ".0" added
// to a whole number ("1767222000.0").
std::string dayKeyPrefix(double dayStart);

// Exactly the records' field names as keys. Fails on a non-finite number.
Result<Json> toJson(const WorkDay& day);
// Every key required, no other key, each of its type.
Result<WorkDay> workDayFromJson(const Json& value);

}  // namespace orvanel::app
