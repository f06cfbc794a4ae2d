// The History window's journal: its caches of days, blocks and snapshots, the search, the
// erase actions and the revealing of an answer's sources.
#include "app/history-window/history_journal.h"

#include <chrono>
#include <utility>

#include "app/history/local_day.h"

namespace orvanel::app::journal {

std::shared_ptr<HistoryJournal> HistoryJournal::create(std::shared_ptr<ActivityHistory> history,
                                                       std::shared_ptr<HistoryQuestion> question,
                                                       const Clock& clock) {
  return std::shared_ptr<HistoryJournal>(
      new HistoryJournal(std::move(history), std::move(question), clock));
}

HistoryJournal::HistoryJournal(std::shared_ptr<ActivityHistory> history,
                               std::shared_ptr<HistoryQuestion> question, const Clock& clock)
    : history_(std::move(history)), question_(std::move(question)), clock_(clock) {}

void HistoryJournal::refresh() {}
void HistoryJournal::load(double, std::function<void()>) {}
void HistoryJournal::search() {}
void HistoryJournal::toggleDay(double) {}
void HistoryJournal::toggleBlock(const HistoryBlock&) {}
void HistoryJournal::erase(const std::string&, double, double) {}
void HistoryJournal::revealSources(std::function<void(std::optional<double>)>) {}

double HistoryJournal::now() const {
  return std::chrono::duration<double>(clock_.wallNow().time_since_epoch()).count();
}

double HistoryJournal::dayKey(double time) const { return localMidnight(time, 0); }

}  // namespace orvanel::app::journal
