#include "app/history/work_activity.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "base/unicode_text.h"
#include "base/utf8.h"

namespace orvanel::app {
namespace {

std::string cutTitle(const std::string& title) {
  const std::string text = isValidUtf8(title) ? title : validUtf8(title);
  return text.substr(0, graphemePrefixLength(text, kTaskTitleCharacters));
}

Result<Json> spanJson(const WorkSpan& span) {
  if (!std::isfinite(span.start) || !std::isfinite(span.end)) return Error{"a span holds a number JSON cannot carry"};
  return Json{{"start", span.start}, {"end", span.end}, {"app", span.app}, {"title", span.title}};
}

Result<Json> taskJson(const WorkTask& task) {
  if (!std::isfinite(task.start) || !std::isfinite(task.seconds)) {
    return Error{"a task holds a number JSON cannot carry"};
  }
  Json spans = Json::array();
  for (const WorkSpan& span : task.segments) {
    auto json = spanJson(span);
    if (!json) return Error{json.error()};
    spans.push_back(std::move(json).value());
  }
  return Json{{"key", task.key},         {"title", task.title},     {"app", task.app},
              {"start", task.start},     {"seconds", task.seconds}, {"segments", std::move(spans)}};
}

// The object's members when it has exactly `keys`, else nothing.
bool hasExactly(const Json& value, const std::set<std::string>& keys) {
  if (!value.is_object() || value.size() != keys.size()) return false;
  for (const auto& [key, member] : value.items()) {
    if (!keys.contains(key)) return false;
  }
  return true;
}

bool readNumber(const Json& object, const char* key, double& out) {
  const Json& value = object.at(key);
  if (!value.is_number()) return false;
  out = value.get<double>();
  return true;
}

bool readText(const Json& object, const char* key, std::string& out) {
  const Json& value = object.at(key);
  if (!value.is_string()) return false;
  out = value.get<std::string>();
  return true;
}

}  // namespace

std::string dayKeyPrefix(double dayStart) {
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, dayStart);
  std::string text(buffer, written.ptr);
  if (std::isfinite(dayStart) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

WorkDay workDay(double instant, const std::vector<HistorySegment>& segments, const LocalCalendar& calendar) {
  const double dayStart = calendar.startOfDay(instant);
  const double dayEnd = calendar.addDays(dayStart, 1);

  // Spans by document key, each list in segment order; the keys in first-seen order.
  std::map<std::string, std::vector<WorkSpan>> spans;
  double total = 0;
  for (const HistorySegment& segment : segments) {
    const double s = std::max(segment.start, dayStart);
    const double e = std::min(segment.end, dayEnd);
    if (!(s < e)) continue;
    total += e - s;
    if (e - s >= kShortestSpan) spans[segment.docKey].push_back(WorkSpan{s, e, segment.app, segment.title});
  }

  WorkDay day;
  day.start = dayStart;
  day.seconds = total;
  const std::string prefix = dayKeyPrefix(dayStart);
  double taskSeconds = 0;
  for (auto& [docKey, list] : spans) {
    double sum = 0;
    for (const WorkSpan& span : list) sum += span.end - span.start;
    if (sum < kShortestTask) continue;
    const WorkSpan* longest = &list.front();
    for (const WorkSpan& span : list) {
      if (span.end - span.start > longest->end - longest->start) longest = &span;
    }
    WorkTask task;
    task.key = prefix + "|" + docKey;
    task.title = longest->title.empty() ? longest->app : cutTitle(longest->title);
    task.app = longest->app;
    task.seconds = sum;
    std::vector<WorkSpan> ordered = list;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const WorkSpan& a, const WorkSpan& b) { return a.start < b.start; });
    task.start = ordered.front().start;
    task.segments = std::move(ordered);
    taskSeconds += sum;
    day.tasks.push_back(std::move(task));
  }
  std::sort(day.tasks.begin(), day.tasks.end(), [](const WorkTask& a, const WorkTask& b) {
    if (a.start != b.start) return a.start > b.start;
    return a.key < b.key;
  });
  day.otherSeconds = std::max(0.0, total - taskSeconds);
  return day;
}

Result<Json> toJson(const WorkDay& day) {
  if (!std::isfinite(day.start) || !std::isfinite(day.seconds) || !std::isfinite(day.otherSeconds)) {
    return Error{"a day holds a number JSON cannot carry"};
  }
  Json tasks = Json::array();
  for (const WorkTask& task : day.tasks) {
    auto json = taskJson(task);
    if (!json) return Error{json.error()};
    tasks.push_back(std::move(json).value());
  }
  return Json{{"start", day.start}, {"seconds", day.seconds}, {"otherSeconds", day.otherSeconds},
              {"tasks", std::move(tasks)}};
}

Result<WorkDay> workDayFromJson(const Json& value) {
  static const std::set<std::string> kDayKeys{"start", "seconds", "otherSeconds", "tasks"};
  static const std::set<std::string> kTaskKeys{"key", "title", "app", "start", "seconds", "segments"};
  static const std::set<std::string> kSpanKeys{"start", "end", "app", "title"};
  WorkDay day;
  if (!hasExactly(value, kDayKeys) || !readNumber(value, "start", day.start) ||
      !readNumber(value, "seconds", day.seconds) || !readNumber(value, "otherSeconds", day.otherSeconds) ||
      !value.at("tasks").is_array()) {
    return Error{"not a work day"};
  }
  for (const Json& taskValue : value.at("tasks")) {
    WorkTask task;
    if (!hasExactly(taskValue, kTaskKeys) || !readText(taskValue, "key", task.key) ||
        !readText(taskValue, "title", task.title) || !readText(taskValue, "app", task.app) ||
        !readNumber(taskValue, "start", task.start) || !readNumber(taskValue, "seconds", task.seconds) ||
        !taskValue.at("segments").is_array()) {
      return Error{"not a work task"};
    }
    for (const Json& spanValue : taskValue.at("segments")) {
      WorkSpan span;
      if (!hasExactly(spanValue, kSpanKeys) || !readNumber(spanValue, "start", span.start) ||
          !readNumber(spanValue, "end", span.end) || !readText(spanValue, "app", span.app) ||
          !readText(spanValue, "title", span.title)) {
        return Error{"not a work span"};
      }
      task.segments.push_back(std::move(span));
    }
    day.tasks.push_back(std::move(task));
  }
  return day;
}

}  // namespace orvanel::app
