// HistoryJournal: the model of the History window. It holds the recorded days, the blocks
// of every open day, the snapshots of every expanded block, the search and its matches,
// the times the last answer cited, the status line, the armed erase action and the
// recording state, and reads and erases the history only through ActivityHistory. It
// carries the window's HistoryQuestion so that an answer's sources can be revealed.
//
// Day keys are local midnights (the process's TZ) in seconds since 1970; block keys are
// block starts. Loaded lists are caches: closing a day or collapsing a block keeps its
// list; only an erase empties them.
//
// Loop thread only. Completions hold the journal weakly; the clock must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "app/history-window/history_question.h"
#include "app/history-window/published.h"
#include "app/history/activity_history.h"
#include "app/history/history_store.h"

namespace orvanel::app::history_window {

class HistoryJournal : public std::enable_shared_from_this<HistoryJournal> {
 public:
  static constexpr char kDeleteFailed[] = "Couldn't delete history. Check disk access.";

  // Both models must be given; `clock` gives the wall clock: now, today and day keys.
  static std::shared_ptr<HistoryJournal> create(std::shared_ptr<ActivityHistory> history,
                                                std::shared_ptr<HistoryQuestion> question,
                                                const Clock& clock);
  HistoryJournal(const HistoryJournal&) = delete;
  HistoryJournal& operator=(const HistoryJournal&) = delete;

  ActivityHistory& history() const { return *history_; }
  HistoryQuestion& question() const { return *question_; }

  // Recorded days, newest first, as the history delivers them.
  Published<std::vector<HistoryDay>> days;
  // The blocks loaded for each day key, newest first.
  Published<std::map<double, std::vector<hands::HistoryBlock>>> blocks;
  // Day keys whose card is open.
  Published<std::set<double>> opened;
  // Block keys whose snapshots are shown.
  Published<std::set<double>> expanded;
  // The snapshots loaded for each block key.
  Published<std::map<double, std::vector<HistoryEntry>>> snapshots;
  // The search text; the search field calls search() after every change.
  Published<std::string> query;
  // Block keys holding a snapshot that matches the query.
  Published<std::set<double>> matches;
  // The times cited by the last answer revealed.
  Published<std::set<double>> highlighted;
  // The status line: "" or the outcome of the last erase.
  Published<std::string> status;
  // The key of the erase action that waits for its second press.
  Published<std::optional<std::string>> confirmation;
  Published<bool> recording{false};
  Published<std::string> recordingStatus{"Paused"};

  // Reloads the recording state, the day list, the blocks of every open day and the
  // search; does nothing while a day-list request is outstanding. The first refresh of a
  // journal with no days opens today.
  void refresh();
  // Reloads one day's blocks (stored only when their JSON differs), then calls
  // `completion`; neither happens once the journal is gone.
  void load(double day, std::function<void()> completion);
  // Runs the search for the current query; a newer search drops an older one's result.
  // A non-empty query opens (and loads) the days of its matches; it never closes one.
  void search();
  // Opens (and loads) or closes a day card.
  void toggleDay(double day);
  // Expands (and loads the snapshots of) or collapses a block.
  void toggleBlock(const hands::HistoryBlock& block);
  // Arms the action `key`, or, when it is armed, erases [from, to), then empties the
  // cached blocks and snapshots and refreshes.
  void erase(const std::string& key, double from, double to);
  // Clears the query, highlights the question's sources, opens and reloads every cited
  // day, and once every one of those loads has arrived calls `completion` with the newest
  // time among the question's sources then. Without sources it opens nothing and calls
  // `completion` with none at once; once the journal is gone it calls nothing.
  void revealSources(std::function<void(std::optional<double>)> completion);

  // Wall clock, seconds since 1970.
  double now() const;
  // Local midnight of that time's day.
  double dayKey(double time) const;
  // A day-list request is outstanding.
  bool refreshing() const { return refreshing_; }
  // ActivityHistory completions asked for and not yet arrived.
  std::size_t outstanding() const { return outstanding_; }

 private:
  HistoryJournal(std::shared_ptr<ActivityHistory> history,
                 std::shared_ptr<HistoryQuestion> question, const Clock& clock);

  std::shared_ptr<ActivityHistory> history_;
  std::shared_ptr<HistoryQuestion> question_;
  const Clock& clock_;
  std::int64_t searchGeneration_ = 0;
  bool refreshing_ = false;
  std::size_t outstanding_ = 0;
};

}  // namespace orvanel::app::history_window
