/*
 * Answers a request for work days in two stages: the call only posts a task to the main loop, and
 * that task opens the store, fetches the range's segments and folds them into days. A missing
 * store or a failed open or read gives an empty optional, which callers can tell from days without
 * work.
 */
#include "app/surfaces/work/store_work_history.h"

#include <utility>

namespace orvanel::app::surfaces {

std::vector<WorkDay> workDaysOver(double from, double to, const std::vector<HistorySegment>& segments,
                                  const LocalCalendar& calendar) {
  std::vector<WorkDay> days;
  // Steps by calendar day, not by 86,400 s, so a day that a clock change shortens or lengthens
  // still counts once. With `from` >= `to` the result is empty.
  for (double day = from; day < to; day = calendar.addDays(day, 1)) days.push_back(workDay(day, segments, calendar));
  return days;
}

StoreWorkHistory::StoreWorkHistory(MainLoop& loop, std::function<HistoryStore*()> store,
                                   std::function<bool()> recording, std::function<std::string()> status, Trace trace)
    : loop_(loop),
      store_(std::move(store)),
      recording_(std::move(recording)),
      status_(std::move(status)),
      trace_(std::move(trace)),
      self_(std::make_shared<StoreWorkHistory*>(this)) {}

StoreWorkHistory::~StoreWorkHistory() { *self_ = nullptr; }

std::optional<std::vector<WorkDay>> StoreWorkHistory::read(double from, double to) {
  const auto unavailable = [this](const std::string& why) -> std::optional<std::vector<WorkDay>> {
    if (trace_) trace_("History storage unavailable: " + why);
    return std::nullopt;
  };
  HistoryStore* store = store_ ? store_() : nullptr;
  if (store == nullptr) return unavailable(HistoryStore::kUnavailable);
  if (HistoryStatus opened = store->open(); !opened.ok()) return unavailable(opened.error().message);
  HistoryResult<std::vector<HistorySegment>> segments = store->segments(from, to);
  if (!segments.ok()) return unavailable(segments.error().message);
  return workDaysOver(from, to, segments.value(), LocalCalendar());
}

void StoreWorkHistory::workDays(double from, double to,
                                std::function<void(std::optional<std::vector<WorkDay>>)> completion) {
  std::weak_ptr<StoreWorkHistory*> weak = self_;
  loop_.post([weak, from, to, completion = std::move(completion)] {
    // The lock fails once the object is gone; the null check covers a destructor that ran while
    // another holder kept the pointer alive.
    const auto self = weak.lock();
    if (!self || !*self) return;
    completion((*self)->read(from, to));
  });
}

}  // namespace orvanel::app::surfaces
